import { describe, expect, it } from 'vitest';
import { parseLogKeep } from './logKeep';

describe('parseLogKeep', () => {
  it.each([
    { text: '', stored: 10 },
    { text: '0', stored: 10 },
    { text: 'abc', stored: 10 },
    { text: '250', stored: 250 },
    { text: '1', stored: 1 },
    { text: '7.9', stored: 7 },
    { text: '12abc', stored: 12 },
    { text: '-5', stored: 10 },
    { text: '0.5', stored: 10 },
    { text: '4294967295', stored: 4294967295 },
    { text: '4294967296', stored: 4294967295 },
    { text: '9'.repeat(400), stored: 4294967295 },
  ])('"$text" stores $stored', ({ text, stored }) => {
    expect(parseLogKeep(text)).toBe(stored);
  });
});
