// The choices the editor offers: agents, languages, and the presets of the Resources and
// Configuration sections. The languages and GPU values are the backend's (commands.gen.ts); the
// page adds their labels.

import { agents, gpuValues, languages, type GpuValue, type Language, type VolumeMode } from './commands.gen';

export const agentNames: readonly string[] = agents;

/**
 * The value a choice holds when it is none of the choices offered (a hand-edited file's
 * `gpu banana`): shown as an option of its own rather than as a blank; null otherwise.
 */
export function heldValue(choices: readonly string[], value: string): string | null {
  return choices.includes(value) ? null : value;
}

interface LanguageOption {
  id: Language;
  label: string;
}

// A record, so that the type check asks for a label of every language the backend knows.
const languageLabels: Record<Language, string> = {
  dotnet: '.NET',
  cpp: 'C/C++',
  go: 'Go',
  java: 'Java',
  javascript: 'JavaScript (dev tools)',
  php: 'PHP',
  python: 'Python (dev tools)',
  rust: 'Rust',
};

export const languageOptions: readonly Readonly<LanguageOption>[] = Object.freeze(
  languages.map((id) => Object.freeze({ id, label: languageLabels[id] })),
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

const gpuLabels: Record<GpuValue, string> = {
  off: 'Off',
  auto: 'Auto-detect',
  nvidia: 'NVIDIA',
  amd: 'AMD',
};

export const gpuOptions: readonly { value: GpuValue; label: string }[] = gpuValues.map((value) => ({
  value,
  label: gpuLabels[value],
}));

export const agentConfigOptions: readonly { value: string; label: string }[] = [
  { value: 'ro', label: 'Read-only' },
  { value: 'rw', label: 'Read-write' },
  { value: 'no', label: 'Disabled' },
];

/** The volume modes the editor offers; the backend takes every one of `volumeModes`. */
export const volumeModeOptions: readonly VolumeMode[] = ['ro', 'rw'];
