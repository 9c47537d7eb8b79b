// The Environment Variables section's rules beyond plain row editing.
import { hiddenValueNeeds, secretKeyWords, type EnvFileRead } from './commands.gen';
import type { EnvVar } from './types';

/**
 * The eye button of a hidden value: a struck-out eye while the field masks it, an open one while
 * the field shows it. It only changes the field: the value stays hidden in the file.
 */
export function eyeButton(masked: boolean): { icon: 'eye' | 'eye-off'; tooltip: string } {
  return masked ? { icon: 'eye-off', tooltip: 'Show value' } : { icon: 'eye', tooltip: 'Hide value' };
}

/** The lock button, which keeps a value hidden in the file or stops hiding it for good. */
export function lockButton(hidden: boolean): { icon: 'lock' | 'lock-open'; tooltip: string } {
  return hidden ? { icon: 'lock', tooltip: 'Stop hiding value' } : { icon: 'lock-open', tooltip: 'Hide value' };
}

/** Whether a key looks like a secret, by the backend's rule: one of its words in it, in any case. */
export function looksSecret(key: string): boolean {
  // ASCII letters only, as the backend does: no other letter becomes one of the words.
  const upper = key.replace(/[a-z]+/g, (letters) => letters.toUpperCase());
  return secretKeyWords.some((word) => upper.includes(word));
}

/**
 * Whether typing `key` over a variable's key hides its value: when the key comes to look like a
 * secret. A key that looked like one already leaves the user's choice (Stop hiding) alone.
 */
export function hidesTypedKey(variable: EnvVar, key: string): boolean {
  return !variable.hidden && looksSecret(key) && !looksSecret(variable.key);
}

/**
 * The keys of hidden values the file would hold, by the backend's rule: what a shared launch
 * would commit to git.
 */
export function hiddenKeys(env: readonly EnvVar[]): string[] {
  return env
    .filter((item) => item.hidden && hiddenValueNeeds.every((member) => item[member] !== ''))
    .map((item) => item.key);
}

/**
 * The variables after importing a .env file: a key already present takes the imported value in
 * place (and stays hidden if either side hides it), new keys follow in file order.
 */
export function mergeImportedEnv(env: readonly EnvVar[], imported: readonly EnvVar[]): EnvVar[] {
  const merged = env.map((item) => ({ ...item }));
  for (const variable of imported) {
    const present = merged.find((item) => item.key === variable.key);
    if (present) {
      present.value = variable.value;
      present.hidden = present.hidden || variable.hidden;
    } else {
      merged.push({ ...variable });
    }
  }
  return merged;
}

function variables(count: number): string {
  return count === 1 ? '1 variable' : `${count} variables`;
}

/**
 * What an import will do, shown under the question before anything changes: the file read, and
 * each of its keys, marked when it comes in hidden or replaces a value already there.
 */
export function importPreview(env: readonly EnvVar[], file: EnvFileRead): string {
  const lines = file.variables.map((variable) => {
    const marks = [
      ...(variable.hidden ? ['hidden'] : []),
      ...(env.some((item) => item.key === variable.key) ? ['replaces the value here'] : []),
    ];
    return marks.length === 0 ? variable.key : `${variable.key} (${marks.join(', ')})`;
  });
  // The file read, links resolved: a `.env` may be a link to another one.
  const from = `From ${file.path}${file.outsideWorkspace ? ', outside the workspace' : ''}`;
  return `${from}\n\nThe file holds ${variables(file.variables.length)}:\n\n${lines.join('\n')}`;
}

/** What an import did: "Imported 4 variables, 2 hidden". */
export function importSummary(imported: readonly EnvVar[]): string {
  const hidden = imported.filter((variable) => variable.hidden).length;
  return `Imported ${variables(imported.length)}${hidden > 0 ? `, ${hidden} hidden` : ''}`;
}
