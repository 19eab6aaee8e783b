// How dictation text is compared, merged and judged: the live lines from the
// speech engine, the interim guess, and the transcript the core settles on.

/** Runs of spaces and tabs become one space, no white space before a line break, ends trimmed. */
export function normalizeText(text: string | null | undefined): string {
  if (!text) return "";
  return text
    .replace(/[ \t]+/g, " ")
    .replace(/[ \t]+(\r?\n)/g, "$1")
    .trim();
}

/** Whether the text holds an ASCII letter or digit. */
export function hasWords(text: string | null | undefined): boolean {
  return /[A-Za-z0-9]/.test(normalizeText(text));
}

export function wordCount(text: string | null | undefined): number {
  const normalized = normalizeText(text);
  return normalized ? normalized.split(/\s+/).length : 0;
}

function isStatusLine(line: string): boolean {
  let body = line.trim();
  if (body === "") return true;
  if (body.startsWith("[") && body.includes("]")) body = body.slice(body.indexOf("]") + 1).trim();
  return body.toLowerCase() === "transcription server connected";
}

/** Removes empty lines and the engine's connection notices. */
export function stripStatusLines(text: string | null | undefined): string {
  if (!text) return "";
  return text
    .split(/\r?\n/)
    .filter((line) => !isStatusLine(line))
    .join("\n");
}

function comparableWords(text: string): string[] {
  return text
    .split(/\s+/)
    .map((w) => w.replace(/^[^A-Za-z0-9'-]+|[^A-Za-z0-9'-]+$/g, "").toLowerCase())
    .filter((w) => w.length > 0);
}

/**
 * The final lines joined with the interim guess, without repeating words the
 * interim text shares with the end of the final text.
 */
export function mergeFinalAndInterim(finalLines: readonly string[], interim: string): string {
  const a = normalizeText(finalLines.join(" "));
  const b = normalizeText(interim);
  if (!a) return b;
  if (!b) return a;
  const al = a.toLowerCase();
  const bl = b.toLowerCase();
  if (al.includes(bl)) return a;
  if (bl.includes(al)) return b;
  const aw = comparableWords(a);
  const bw = comparableWords(b);
  if (bw.length > 0 && bw.length <= aw.length && bw.every((w, i) => w === aw[aw.length - bw.length + i])) return a;
  // The longest run of A's last words that B begins with.
  let overlap = 0;
  for (let n = Math.min(aw.length, bw.length); n > 0; n--) {
    let same = true;
    for (let i = 0; i < n; i++) {
      if (aw[aw.length - n + i] !== bw[i]) {
        same = false;
        break;
      }
    }
    if (same) {
      overlap = n;
      break;
    }
  }
  if (overlap === 0) return `${a} ${b}`;
  // Drop B's first `overlap` words as B spells them (its raw words map one to one
  // onto the comparable ones unless a word is punctuation only).
  const raw = b.split(/\s+/);
  let dropped = 0;
  let index = 0;
  while (index < raw.length && dropped < overlap) {
    if (comparableWords(raw[index]).length > 0) dropped++;
    index++;
  }
  const rest = raw.slice(index).join(" ");
  return rest ? `${a} ${rest}` : a;
}

/**
 * The better of the text heard live and the backend's transcript: the longer
 * when one holds the other, else the one with more words, then the longer
 * text; a full tie goes to the backend.
 */
export function bestTranscript(local: string | null | undefined, backend: string | null | undefined): string {
  const l = normalizeText(stripStatusLines(local));
  const b = normalizeText(stripStatusLines(backend));
  if (!l) return b;
  if (!b) return l;
  if (l.includes(b) || b.includes(l)) return l.length > b.length ? l : b;
  const lw = wordCount(l);
  const bw = wordCount(b);
  if (lw !== bw) return lw > bw ? l : b;
  if (l.length !== b.length) return l.length > b.length ? l : b;
  return b;
}
