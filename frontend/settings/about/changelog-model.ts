// The changelog's Markdown as entries: "## [1.4.0] - 2025-03-07" starts an
// entry with a version and a date, any other "## Title" one without a date;
// "###" and "####" start its sections. Also the preamble's legend of
// platform tags and the tags that section titles carry.

export interface ChangelogSection {
  level: 3 | 4;
  title: string;
  body: string;
}

export interface ChangelogEntry {
  version: string;
  date: string;
  lead: string;
  sections: ChangelogSection[];
}

export interface Changelog {
  preamble: string;
  entries: ChangelogEntry[];
}

export const PLATFORM_TAGS = ["desktop", "windows", "ios", "android", "macos", "linux", "web", "mobile", "mobile app", "shared", "ios/android"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function isPlatformTag(text: string): boolean {
  return PLATFORM_TAGS.includes(text.trim().toLowerCase());
}

function stripBrackets(text: string): string {
  const m = /^\[(.*)\]$/.exec(text);
  return m ? m[1]! : text;
}

export function parseChangelog(markdown: string): Changelog {
  const preamble: string[] = [];
  const entries: { version: string; date: string; lead: string[]; sections: { level: 3 | 4; title: string; body: string[] }[] }[] = [];
  for (const line of markdown.split(/\r?\n/)) {
    const dated = /^## \[([^\]]+)\] - (\S+)\s*$/.exec(line);
    if (dated) {
      entries.push({ version: dated[1]!, date: dated[2]!, lead: [], sections: [] });
      continue;
    }
    const plain = /^## (.+)$/.exec(line);
    if (plain) {
      entries.push({ version: stripBrackets(plain[1]!.trim()), date: "", lead: [], sections: [] });
      continue;
    }
    const entry = entries.at(-1);
    if (!entry) {
      preamble.push(line);
      continue;
    }
    const heading = /^(###|####) (.+)$/.exec(line);
    if (heading) {
      entry.sections.push({ level: heading[1] === "###" ? 3 : 4, title: heading[2]!.trim(), body: [] });
      continue;
    }
    (entry.sections.at(-1)?.body ?? entry.lead).push(line);
  }
  return {
    preamble: preamble.join("\n"),
    entries: entries.map((e) => ({
      version: e.version,
      date: e.date,
      lead: e.lead.join("\n").trim(),
      sections: e.sections.map((s) => ({ level: s.level, title: s.title, body: s.body.join("\n").trim() })),
    })),
  };
}

/** The preamble without its level-1 heading and the plain paragraph under it. */
export function cleanPreamble(preamble: string): string {
  const lines = preamble.split("\n");
  let i = 0;
  while (i < lines.length && lines[i]!.trim() === "") i++;
  if (i < lines.length && lines[i]!.startsWith("# ")) {
    i++;
    while (i < lines.length && lines[i]!.trim() === "") i++;
    if (i < lines.length && !/^\s*(#|>|\*|\+|-|\d+\.)/.test(lines[i]!)) {
      while (i < lines.length && lines[i]!.trim() !== "") i++;
    }
    return lines.slice(i).join("\n").trim();
  }
  return preamble.trim();
}

export interface Legend {
  before: string;
  rows: { tag: string; text: string }[];
  after: string;
}

const LEGEND_ITEM = /^[-*] `([^`]+)` (.+)$/;

/** The legend list in a cleaned preamble; null when there is none or it is interrupted. */
export function findLegend(preamble: string): Legend | null {
  const lines = preamble.split("\n");
  const first = lines.findIndex((l) => LEGEND_ITEM.test(l));
  if (first < 0) return null;
  let last = first;
  for (let i = first; i < lines.length; i++) if (LEGEND_ITEM.test(lines[i]!)) last = i;
  const block = lines.slice(first, last + 1);
  if (!block.every((l) => LEGEND_ITEM.test(l))) return null;
  return {
    before: lines.slice(0, first).join("\n").trim(),
    rows: block.map((l) => {
      const m = LEGEND_ITEM.exec(l)!;
      return { tag: m[1]!, text: m[2]! };
    }),
    after: lines.slice(last + 1).join("\n").trim(),
  };
}

/** A section title's platform tag and what remains of the title. */
export function sectionTag(title: string): { tag: string | null; title: string | null } {
  if (isPlatformTag(title)) return { tag: title, title: null };
  const parts = title.split(" — ");
  if (parts.length === 2) {
    if (isPlatformTag(parts[0]!)) return { tag: parts[0]!, title: parts[1]! };
    if (isPlatformTag(parts[1]!)) return { tag: parts[1]!, title: parts[0]! };
  }
  return { tag: null, title };
}

/** "2025-03-07" as "7 Mar 2025"; any other text as it is. */
export function formatChangelogDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const month = MONTHS[Number(m[2]) - 1];
  if (!month) return date;
  return `${Number(m[3])} ${month} ${m[1]}`;
}

/** The entry's pill text, or null when its version does not begin with a digit. */
export function versionPill(version: string): string | null {
  return /^\d/.test(version) ? `v${version}` : null;
}

export interface SectionBlock {
  tag: string | null;
  title: string | null;
  level: 3 | 4;
  markdown: string;
}

/**
 * What an entry's sections show: a section that is only a tag, with no
 * body, hands its tag to the next; a tag left over at the end shows alone.
 */
export function sectionBlocks(sections: readonly ChangelogSection[]): SectionBlock[] {
  const blocks: SectionBlock[] = [];
  let handed: string | null = null;
  for (const s of sections) {
    const own = sectionTag(s.title);
    if (own.tag && !own.title && !s.body) {
      handed = own.tag;
      continue;
    }
    const tag = own.tag ?? handed;
    handed = null;
    blocks.push(
      own.tag
        ? { tag, title: own.title, level: s.level, markdown: s.body }
        : { tag, title: null, level: s.level, markdown: `${"#".repeat(s.level)} ${s.title}\n\n${s.body}` },
    );
  }
  if (handed) blocks.push({ tag: handed, title: null, level: 3, markdown: "" });
  return blocks;
}
