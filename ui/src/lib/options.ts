// The choices the editor offers: agents, languages, and the presets of the Resources and
// Configuration sections.

export const agentNames: readonly string[] = Object.freeze([
  'bash',
  'claude',
  'gemini',
  'codex',
  'aider',
  'copilot',
  'goose',
]);

interface LanguageOption {
  id: string;
  label: string;
}

export const languageOptions: readonly Readonly<LanguageOption>[] = Object.freeze(
  [
    { id: 'dotnet', label: '.NET' },
    { id: 'cpp', label: 'C/C++' },
    { id: 'go', label: 'Go' },
    { id: 'java', label: 'Java' },
    { id: 'javascript', label: 'JavaScript (dev tools)' },
    { id: 'php', label: 'PHP' },
    { id: 'python', label: 'Python (dev tools)' },
    { id: 'rust', label: 'Rust' },
  ].map((option) => Object.freeze(option)),
);

export const memoryPresets: readonly string[] = [
  'auto',
  '4g',
  '6g',
  '8g',
  '12g',
  '16g',
  '32g',
  '75%',
  '50%',
  '25%',
  '15%',
];

export const cpuPresets: readonly string[] = ['auto', '1', '2', '4', '6', '8', '75%', '50%', '25%'];

export const gpuOptions: readonly { value: string; label: string }[] = [
  { value: 'off', label: 'Off' },
  { value: 'auto', label: 'Auto-detect' },
  { value: 'nvidia', label: 'NVIDIA' },
  { value: 'amd', label: 'AMD' },
];

export const agentConfigOptions: readonly { value: string; label: string }[] = [
  { value: 'ro', label: 'Read-only' },
  { value: 'rw', label: 'Read-write' },
  { value: 'no', label: 'Disabled' },
];
