// Guarded access to the web view's local storage, shared by every window.
// Storage that throws (disabled, full, private mode) reads as empty.

export function readKey(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch (error) {
    console.warn(`[Storage] Failed to write ${key}:`, error);
  }
}

export function removeKey(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch (error) {
    console.warn(`[Storage] Failed to remove ${key}:`, error);
  }
}

/** "true"/"false" flags; anything else gives `fallback`. */
export function readFlag(key: string, fallback: boolean): boolean {
  const value = readKey(key);
  if (value === "true") return true;
  if (value === "false") return false;
  return fallback;
}

export function writeFlag(key: string, value: boolean): void {
  writeKey(key, value ? "true" : "false");
}

/** A JSON value; undefined when the key is missing or does not parse. */
export function readJson(key: string): unknown {
  const value = readKey(key);
  if (value === null) return undefined;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}
