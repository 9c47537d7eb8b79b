// The presets and choices of the Resources section.

export const memoryPresets: readonly string[] = [
  'auto', '4g', '6g', '8g', '12g', '16g', '32g', '75%', '50%', '25%', '15%',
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
