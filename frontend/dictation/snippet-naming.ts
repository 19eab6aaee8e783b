// The names a dictation snippet is saved under: the id of a snippet taken
// from a meeting recording's live transcript, and the title from its words.

import { normalizeText } from "./text-rules";

function localIsoDateParts(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}_${pad(date.getHours())}${pad(date.getMinutes())}${pad(date.getSeconds())}`;
}

function randomSuffix(): string {
  const bytes = new Uint8Array(3);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/**
 * A new piggyback snippet's id: the local date and time, and a random
 * suffix so that two dictations within one second never share an id.
 */
export function piggybackSnippetId(now: Date = new Date()): string {
  return `snippet_${localIsoDateParts(now)}_${randomSuffix()}`;
}

/** The first six words cut to 48 characters, or "Snippet". */
export function snippetTitle(text: string): string {
  const words = normalizeText(text).split(/\s+/).filter(Boolean).slice(0, 6).join(" ");
  return words ? words.slice(0, 48) : "Snippet";
}
