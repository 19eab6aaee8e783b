// Rich summary content ("qlcm", version 2): Markdown with a few block tags
// (participant cards, titled sections, evidence, quotes, images) and a table
// of evidence signals tying statements to moments of the recording. The
// cloud writes it on its recordings; this module checks it, tidies the
// Markdown a model wrote, and cuts it into nodes for the display.
//
// Nothing here throws: content that does not pass is no content, an unknown
// tag stays text, a bad attribute is skipped.

export const QLCM_RICH_SUMMARY_FORMAT = "qlcm";
export const QLCM_RICH_SUMMARY_VERSION = 2;
export const QLCM_RICH_SUMMARY_SECTION_ICONS = [
  "sparkle",
  "checkbox",
  "question",
  "chat",
  "check",
  "people",
  "note",
  "lightbulb",
  "flag",
  "calendar",
  "target",
  "document",
  "message",
  "chart",
  "search",
  "warning",
] as const;
export type QlcmSectionIcon = (typeof QLCM_RICH_SUMMARY_SECTION_ICONS)[number];

export interface QlcmSignal {
  id?: string | number;
  summary?: string | null;
  start_sec?: number | null;
  end_sec?: number | null;
  exact_quote?: string | null;
  startSeconds?: number | null;
  endSeconds?: number | null;
  exactQuote?: string | null;
  types?: string[];
}

export type QlcmTemplateMode = "auto" | "fixed" | "custom";

export interface QlcmTemplate {
  id: string | null;
  name: string;
  mode: QlcmTemplateMode;
}

export interface QlcmRichSummaryContent {
  version: 2;
  format: "qlcm";
  markdown: string;
  signals: Record<string, QlcmSignal>;
  template?: QlcmTemplate;
}

export type QlcmAttributes = Record<string, string>;

export type QlcmNode =
  | { type: "markdown"; markdown: string }
  | { type: "profile-grid"; profiles: QlcmAttributes[] }
  | { type: "summary-section"; attrs: QlcmAttributes; markdown: string }
  | { type: "signal-card"; attrs: QlcmAttributes }
  | { type: "quote-card"; attrs: QlcmAttributes; quote: string }
  | { type: "image-card"; attrs: QlcmAttributes };

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finiteOrNull = (v: unknown) => v === null || (typeof v === "number" && Number.isFinite(v));
const textOrNull = (v: unknown) => v === null || typeof v === "string";

/** One signal with only the fields of the right type. */
function normaliseSignal(value: Record<string, unknown>): QlcmSignal {
  const out: QlcmSignal = {};
  if (typeof value.id === "string" || (typeof value.id === "number" && Number.isFinite(value.id))) out.id = value.id;
  if (textOrNull(value.summary)) out.summary = value.summary as string | null;
  if (finiteOrNull(value.start_sec)) out.start_sec = value.start_sec as number | null;
  if (finiteOrNull(value.end_sec)) out.end_sec = value.end_sec as number | null;
  if (textOrNull(value.exact_quote)) out.exact_quote = value.exact_quote as string | null;
  if (finiteOrNull(value.startSeconds)) out.startSeconds = value.startSeconds as number | null;
  if (finiteOrNull(value.endSeconds)) out.endSeconds = value.endSeconds as number | null;
  if (textOrNull(value.exactQuote)) out.exactQuote = value.exactQuote as string | null;
  if (Array.isArray(value.types)) out.types = value.types.filter((t): t is string => typeof t === "string");
  return out;
}

export function normaliseQlcmSignals(value: unknown): Record<string, QlcmSignal> {
  if (!isRecord(value)) return {};
  const out: Record<string, QlcmSignal> = {};
  for (const [key, signal] of Object.entries(value)) if (isRecord(signal)) out[key] = normaliseSignal(signal);
  return out;
}

function normaliseTemplate(value: unknown): QlcmTemplate | null {
  if (!isRecord(value)) return null;
  const { id, name, mode } = value;
  if (mode !== "auto" && mode !== "fixed" && mode !== "custom") return null;
  if (typeof name !== "string") return null;
  if (id !== null && typeof id !== "string") return null;
  return { id, name, mode };
}

/** Rich summary content from a value (an object or its JSON text), or null. */
export function coerceQlcmRichSummaryContent(value: unknown): QlcmRichSummaryContent | null {
  let candidate = value;
  if (typeof value === "string") {
    const text = value.trim();
    if (!text.startsWith("{")) return null;
    try {
      candidate = JSON.parse(text) as unknown;
    } catch {
      return null;
    }
  }
  if (!isRecord(candidate)) return null;
  if (candidate.version !== QLCM_RICH_SUMMARY_VERSION || candidate.format !== QLCM_RICH_SUMMARY_FORMAT || typeof candidate.markdown !== "string") return null;
  const content: QlcmRichSummaryContent = { version: 2, format: "qlcm", markdown: candidate.markdown, signals: normaliseQlcmSignals(candidate.signals) };
  const template = normaliseTemplate(candidate.template);
  if (template) content.template = template;
  return content;
}

// ---- normalisation ----

/** An inline code span of `content`, fenced one backtick longer than its longest run. */
function codeSpan(content: string): string {
  const longest = Math.max(0, ...(content.match(/`+/g) ?? []).map((run) => run.length));
  const fence = "`".repeat(longest + 1);
  const pad = content.startsWith("`") || content.endsWith("`") ? " " : "";
  return `${fence}${pad}${content}${pad}${fence}`;
}

const SIGNAL_CITE = "ql-cite://signal/";
const CITE_LIST_HEAD = /\[([^\]\n]*)\]\(\s*(ql-cite:\/\/signal\/\d+(?:\s*,\s*ql-cite:\/\/signal\/\d+)+)/g;
const QUOTES = "\"'“”‘’";
const AFTER_MARK = new Set([...QUOTES, ")", "]", "}", "<", ">", "*", "_", "~", "`"]);
const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);

/**
 * Where a citation list that ends at `at` stops: how many characters after
 * it are consumed, and what is written after the links. Null when the list
 * is not closed in a way the dialect knows.
 */
function citationListEnd(text: string, at: number): { consumed: number; trailer: string } | null {
  const c = text[at];
  if (c === undefined) return { consumed: 0, trailer: "" };
  if (c === ")" || c === "]") return { consumed: 1, trailer: "" };
  if (".!?;:".includes(c)) {
    let next = at + 1;
    if (text[next] === ")") next += 1;
    const after = text[next];
    if (after === undefined || isSpace(after) || AFTER_MARK.has(after)) return { consumed: next - at, trailer: c };
  }
  if (QUOTES.includes(c)) return { consumed: 0, trailer: "" };
  if (text.startsWith("</", at)) return { consumed: 0, trailer: "" };
  if (c === "\n") return { consumed: 1, trailer: "" };
  if (c === "\r" && text[at + 1] === "\n") return { consumed: 2, trailer: "" };
  const run = /^[*_~`]+/.exec(text.slice(at));
  if (run) {
    const after = text[at + run[0].length];
    if (after === undefined || isSpace(after) || after === "<") return { consumed: 0, trailer: "" };
  }
  return null;
}

/** One link per signal citation of a list link, the first keeping the link's text. */
function splitCitationLists(text: string): string {
  let out = "";
  let last = 0;
  CITE_LIST_HEAD.lastIndex = 0;
  for (let m = CITE_LIST_HEAD.exec(text); m !== null; m = CITE_LIST_HEAD.exec(text)) {
    const end = citationListEnd(text, m.index + m[0].length);
    if (!end) continue;
    const ids = m[2].split(",").map((part) => part.trim().slice(SIGNAL_CITE.length));
    const links = ids.map((id, i) => `[${i === 0 ? m![1] : ""}](${SIGNAL_CITE}${id})`).join("");
    out += text.slice(last, m.index) + links + end.trailer;
    last = m.index + m[0].length + end.consumed;
    CITE_LIST_HEAD.lastIndex = last;
  }
  return out + text.slice(last);
}

/** The Markdown a model wrote, tidied for parsing (fences, line-break tags, code elements, citation lists). */
export function normalizeQlcmRichSummaryMarkdown(text: string): string {
  let t = text.trim();
  t = t.replace(/^```(?:qlcm|markdown|md)?\s*/i, "").replace(/\s*```$/, "");
  t = t.replace(/<br\s*\/?>/gi, "\n");
  t = t.replace(/<code>([\s\S]*?)<\/code>/gi, (_, content: string) => codeSpan(content));
  t = splitCitationLists(t);
  t = t.replace(/(\]\(\s*ql-cite:\/\/signal\/\d+)\]/g, "$1)");
  return t.trim();
}

// ---- attributes and parsing ----

const ENTITIES: Record<string, string> = { quot: '"', apos: "'", amp: "&", lt: "<", gt: ">" };

/** Attribute name to decoded value; a repeated name keeps its last value. */
export function parseQlcmRichSummaryAttributes(text: string): QlcmAttributes {
  const out: QlcmAttributes = {};
  for (const m of text.matchAll(/([A-Za-z0-9_-]+)="([^"]*)"/g)) {
    out[m[1]] = m[2].replace(/&(quot|apos|amp|lt|gt);/g, (_, name: string) => ENTITIES[name]);
  }
  return out;
}

const FRONT_MATTER = /^---\r?\n(?:[\s\S]*?\r?\n)?---(?:\r?\n|$)/;
const BLOCK_TAGS =
  /<profile-grid\b[^>]*>([\s\S]*?)<\/profile-grid>|<summary-section\b([^>]*)>([\s\S]*?)<\/summary-section>|<signal-card\b([^>]*?)\/>|<quote-card\b([^>]*)>([\s\S]*?)<\/quote-card>|<image-card\b([^>]*?)\/>/g;

export interface QlcmParseOptions {
  normalize?: boolean;
  stripFrontmatter?: boolean;
}

/** The content's Markdown as display nodes, in text order. */
export function parseQlcmRichSummary(text: string, options: QlcmParseOptions = {}): QlcmNode[] {
  const { normalize = true, stripFrontmatter = true } = options;
  let t = normalize ? normalizeQlcmRichSummaryMarkdown(text) : text.trim();
  if (stripFrontmatter) t = t.replace(FRONT_MATTER, "").trim();
  const nodes: QlcmNode[] = [];
  const pushMarkdown = (part: string) => {
    if (part.trim()) nodes.push({ type: "markdown", markdown: part.trim() });
  };
  let last = 0;
  for (const m of t.matchAll(BLOCK_TAGS)) {
    pushMarkdown(t.slice(last, m.index));
    last = m.index + m[0].length;
    if (m[1] !== undefined) {
      const profiles = [...m[1].matchAll(/<profile-card\b([^>]*?)\/>/g)].map((p) => parseQlcmRichSummaryAttributes(p[1]));
      nodes.push({ type: "profile-grid", profiles });
    } else if (m[3] !== undefined) nodes.push({ type: "summary-section", attrs: parseQlcmRichSummaryAttributes(m[2]), markdown: m[3].trim() });
    else if (m[4] !== undefined) nodes.push({ type: "signal-card", attrs: parseQlcmRichSummaryAttributes(m[4]) });
    else if (m[6] !== undefined) nodes.push({ type: "quote-card", attrs: parseQlcmRichSummaryAttributes(m[5]), quote: m[6].trim() });
    else nodes.push({ type: "image-card", attrs: parseQlcmRichSummaryAttributes(m[7] ?? "") });
  }
  pushMarkdown(t.slice(last));
  return nodes;
}
