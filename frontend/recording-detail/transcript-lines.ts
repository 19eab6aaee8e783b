// A recording's transcript as the detail page shows it: lines mapped from the
// stored structured transcript or split from the plain text with its
// bracketed speaker labels, the lines that are never shown, search, and the
// copy form that the clipboard, the chat and exports share.

export type LineSource = "mic" | "speaker" | "mixed" | "other";

export interface TranscriptLine {
  text: string;
  timestamp: number;
  source: LineSource;
  speaker?: number;
  speakerLabel?: string;
  confidence?: number;
  /** Live only. */
  sequence?: number;
  utteranceKey?: string;
  revision?: number;
  isFinal?: boolean;
}

export function lineSource(value: unknown): LineSource {
  return value === "mic" || value === "speaker" || value === "mixed" || value === "other" ? value : "mixed";
}

/** Server status lines that must never reach the transcript. */
export function isServerNotice(text: string): boolean {
  return text.toLowerCase().includes("transcription server");
}

export function isShown(line: TranscriptLine): boolean {
  return line.source !== "other" && !isServerNotice(line.text);
}

export function shownLines(lines: readonly TranscriptLine[], interim: TranscriptLine | null = null): TranscriptLine[] {
  const all = interim ? [...lines, interim] : [...lines];
  return all.filter(isShown);
}

export function displayedLabel(line: TranscriptLine): string | null {
  if (line.speakerLabel) return line.speakerLabel;
  if (typeof line.speaker === "number") return `Speaker ${line.speaker + 1}`;
  return null;
}

export function copyForm(line: TranscriptLine): string {
  const label = displayedLabel(line);
  return label ? `${label}: ${line.text}` : line.text;
}

/** Every shown line in copy form, one a line, trimmed. */
export function transcriptText(lines: readonly TranscriptLine[]): string {
  return lines.filter(isShown).map(copyForm).join("\n").trim();
}

const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" && v.length > 0 ? v : undefined);

/** The `segments` of a structured transcript's JSON text; null when there are none. */
export function structuredLines(json: unknown, now: number = Date.now()): TranscriptLine[] | null {
  let doc: unknown = json;
  if (typeof json === "string") {
    try {
      doc = JSON.parse(json);
    } catch {
      return null;
    }
  }
  if (!doc || typeof doc !== "object") return null;
  const segments = (doc as { segments?: unknown }).segments;
  if (!Array.isArray(segments) || segments.length === 0) return null;
  return segments.map((raw) => {
    const s = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
    const line: TranscriptLine = {
      text: typeof s.text === "string" ? s.text : "",
      timestamp: num(s.timestamp) ?? now,
      source: lineSource(s.source),
    };
    const speaker = num(s.speaker);
    if (speaker !== undefined) line.speaker = speaker;
    const label = text(s.speakerLabel) ?? text(s.speaker_label);
    if (label) line.speakerLabel = label;
    const confidence = num(s.confidence);
    if (confidence !== undefined) line.confidence = confidence;
    return line;
  });
}

const LABELLED = /^\[([^\]]*)\]\s*(.+)$/s;

/** One stored text line: "[Speaker 3] hello" → Speaker 3 with index 2. */
export function textLine(raw: string, timestamp: number): TranscriptLine {
  const m = LABELLED.exec(raw);
  if (!m) return { text: raw, timestamp, source: "mixed" };
  const label = m[1].trim().toLowerCase();
  const body = m[2];
  if (label === "mic" || label === "you") return { text: body, timestamp, source: "mic", speaker: 0, speakerLabel: "Speaker 1" };
  if (["system", "speaker", "remote", "not you", "not_you", "not-you"].includes(label)) return { text: body, timestamp, source: "speaker", speaker: 1, speakerLabel: "Speaker 2" };
  const numbered = /^speaker\s*(\d+)$/.exec(label);
  if (numbered) {
    const n = Number(numbered[1]);
    if (n >= 1) return { text: body, timestamp, source: "mixed", speaker: n - 1, speakerLabel: `Speaker ${n}` };
  }
  // A personal name or anything else: the label goes, the words stay.
  return { text: body, timestamp, source: "mixed" };
}

export function textLines(transcript: string, now: number = Date.now()): TranscriptLine[] {
  return transcript
    .split(/\r?\n/)
    .filter((l) => l.length > 0 && l.trim().length > 0)
    .map((l, i) => textLine(l, now + i));
}

export function searchLines(lines: readonly TranscriptLine[], query: string): TranscriptLine[] {
  const q = query.trim().toLowerCase();
  const shown = lines.filter(isShown);
  if (!q) return shown;
  return shown.filter((line) => {
    const label = displayedLabel(line);
    return (label ?? "").toLowerCase().includes(q) || line.text.toLowerCase().includes(q);
  });
}

/** The text cut into plain and highlighted runs of every occurrence of `query`. */
export function highlightRuns(value: string, query: string): { text: string; hit: boolean }[] {
  const q = query.trim().toLowerCase();
  if (!q) return [{ text: value, hit: false }];
  const lower = value.toLowerCase();
  const runs: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (;;) {
    const found = lower.indexOf(q, at);
    if (found < 0) break;
    if (found > at) runs.push({ text: value.slice(at, found), hit: false });
    runs.push({ text: value.slice(found, found + q.length), hit: true });
    at = found + q.length;
  }
  if (at < value.length) runs.push({ text: value.slice(at), hit: false });
  return runs;
}
