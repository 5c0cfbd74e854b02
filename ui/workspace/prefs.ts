// Local storage that never throws. Storage can be missing (disabled cookies,
// some private windows), refuse access with a SecurityError, or be full; a
// preference that cannot be stored is simply not remembered, and the action
// that wanted to store it still runs to the end.

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readPref(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePref(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Quota exceeded or access refused: keep going without remembering.
  }
}

export function removePref(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Same as above: forgetting is best effort.
  }
}
