// What the Notion settings and the recording page's Notion export share:
// the connection and configuration records, which connection is in effect,
// whether a pasted text names a Notion page, and the Markdown body of an
// exported page.

import type { CommandName, CommandReplies, PartialReply } from "../../shell/bridge";

/** Notion's public page domains (configuration). */
export const NOTION_PAGE_DOMAINS = ["notion.so", "notion.site"] as const;

export interface NotionConnection {
  /** The cloud's connection number. */
  id: number;
  name: string;
  workspaceName: string;
  isActive: boolean;
  status: string;
}

export interface NotionConfig {
  defaultConnectionId: number | null;
  defaultParentPageId: string | null;
  defaultParentPageTitle: string | null;
  includeNotes: boolean;
  includeSummary: boolean;
  includeTranscript: boolean;
  useDefaultExport: boolean;
}

export interface NotionPage {
  id: string;
  title: string;
  iconEmoji: string | null;
  lastEditedTime: string | null;
  url: string | null;
}

// The readers take the core's Notion replies with any member possibly left
// out: what the core relays comes from Notion, and a missing member falls
// back rather than failing the page.
type Part<C extends CommandName> = PartialReply<CommandReplies[C]>;

function text(v: string | null | undefined): string {
  return typeof v === "string" ? v : "";
}
function textOrNull(v: string | null | undefined): string | null {
  return typeof v === "string" && v.length > 0 ? v : null;
}
/** A connection number as the core sends it: a whole number from 1. */
function connectionIdOrNull(v: number | null | undefined): number | null {
  return typeof v === "number" && Number.isSafeInteger(v) && v >= 1 ? v : null;
}

export function asNotionConnections(value: Part<"list_notion_connections"> | null): NotionConnection[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((c) => {
    const id = c && typeof c === "object" ? connectionIdOrNull(c.id) : null;
    if (!c || id === null) return [];
    return [{ id, name: text(c.name), workspaceName: text(c.workspace_name), isActive: c.is_active === true, status: text(c.status) }];
  });
}

/** The Notion settings from any reply that carries them (the status, or a save or clear answering with it). */
export function asNotionConfig(v: Part<"get_notion_config_status"> | null): NotionConfig | null {
  if (!v || typeof v !== "object") return null;
  return {
    defaultConnectionId: connectionIdOrNull(v.default_connection_id),
    defaultParentPageId: textOrNull(v.default_parent_page_id),
    defaultParentPageTitle: textOrNull(v.default_parent_page_title),
    includeNotes: v.include_notes !== false,
    includeSummary: v.include_summary !== false,
    includeTranscript: v.include_transcript !== false,
    useDefaultExport: v.use_default_export !== false,
  };
}

export function asNotionPages(value: Part<"search_notion_pages"> | null): NotionPage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((p) =>
    p && typeof p === "object" && typeof p.id === "string"
      ? [{ id: p.id, title: text(p.title), iconEmoji: textOrNull(p.icon_emoji), lastEditedTime: textOrNull(p.last_edited_time), url: textOrNull(p.url) }]
      : [],
  );
}

/** The new page's address from the core's answer to a create; null when it gave none. */
export function pageUrlOf(v: Part<"create_notion_page"> | null): string | null {
  return v && typeof v === "object" && typeof v.page_url === "string" && v.page_url.length > 0 ? v.page_url : null;
}

/** The saved default when it is among the active connections, else the first active one. */
export function effectiveConnection(connections: readonly NotionConnection[], savedDefaultId: number | null): NotionConnection | null {
  const active = connections.filter((c) => c.isActive);
  return active.find((c) => c.id === savedDefaultId) ?? active[0] ?? null;
}

export function connectionLabel(c: NotionConnection): string {
  return c.workspaceName || c.name;
}

const STATUS_PILLS: Record<string, { label: string; outlined: boolean }> = {
  active: { label: "Active", outlined: false },
  syncing: { label: "Syncing", outlined: true },
  needs_reauth: { label: "Needs reauth", outlined: false },
  disabled: { label: "Disabled", outlined: true },
  inactive: { label: "Inactive", outlined: false },
  error: { label: "Error", outlined: false },
};

export function connectionStatusPill(status: string): { label: string; outlined: boolean } {
  return STATUS_PILLS[status] ?? { label: status, outlined: false };
}

function escapeDots(domain: string): string {
  return domain.replace(/\./g, "\\.");
}
const PAGE_REFERENCE = new RegExp(
  `[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|(?:${NOTION_PAGE_DOMAINS.map(escapeDots).join("|")})/`,
  "i",
);

/** Whether a pasted text names a Notion page: a 32-digit hex id, a UUID, or a page address. */
export function isNotionPageReference(value: string): boolean {
  const trimmed = value.trim();
  return trimmed.length > 0 && PAGE_REFERENCE.test(trimmed);
}

// ---- the exported page's body ----

/** "1h 2m 5s": hours and minutes only when not 0, seconds when not 0 or when nothing else is written. */
export function exportDuration(totalSeconds: number): string {
  const s = Math.round(totalSeconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  const parts: string[] = [];
  if (h > 0) parts.push(`${h}h`);
  if (m > 0) parts.push(`${m}m`);
  if (sec > 0 || parts.length === 0) parts.push(`${sec}s`);
  return parts.join(" ");
}

function normalised(value: string): string {
  return value.replace(/\r\n?/g, "\n").trim();
}

/** A text's heading ("# ..." on its first line, followed by more) and the body under it. */
export function splitHeading(value: string | null | undefined): { heading: string | null; body: string } {
  const t = normalised(value ?? "");
  const match = /^# ([^\n]*)\n+([\s\S]*)$/.exec(t);
  if (!match) return { heading: null, body: t };
  const rest = match[2]!.trim();
  return rest.length === 0 ? { heading: null, body: t } : { heading: match[1]!.trim(), body: rest };
}

/** Attendee names from the recording's `event_attendees` text. */
export function attendeeNames(value: unknown): string[] {
  if (typeof value !== "string" || value.trim().length === 0) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return value.split(",").map((n) => n.trim()).filter(Boolean);
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .map((item) => (typeof item === "string" ? item : item && typeof item === "object" && typeof (item as { name?: unknown }).name === "string" ? (item as { name: string }).name : ""))
    .map((n) => n.trim())
    .filter(Boolean);
}

export interface NotionExportInput {
  recording: Record<string, unknown> & { id: string };
  notes: string | null;
  transcript: string | null;
  summary: string | null;
  summaryType: string | null;
  includeNotes: boolean;
  includeSummary: boolean;
  includeTranscript: boolean;
  cloudUrl?: string | null;
  /** How a time is written (local date and time by default). */
  formatTime?: (value: string) => string;
}

function localDateTime(value: string): string {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? value : d.toLocaleString();
}

function present(v: unknown): v is string {
  return typeof v === "string" && v.trim().length > 0;
}

export function buildNotionExportMarkdown(input: NotionExportInput): string {
  const r = input.recording;
  const time = input.formatTime ?? localDateTime;
  const meta: string[] = [`- Recording ID: \`${r.id}\``];
  if (present(r.created_at)) meta.push(`- Recorded: ${time(r.created_at)}`);
  if (typeof r.duration === "number" && r.duration > 0) meta.push(`- Duration: ${exportDuration(r.duration)}`);
  if (present(r.kind)) meta.push(`- Type: ${r.kind}`);
  if (present(r.event_title)) meta.push(`- Calendar Event: ${r.event_title}`);
  if (present(r.event_start_time)) meta.push(`- Event Start: ${time(r.event_start_time)}`);
  if (present(r.event_end_time)) meta.push(`- Event End: ${time(r.event_end_time)}`);
  const attendees = attendeeNames(r.event_attendees);
  if (attendees.length > 0) meta.push(`- Attendees: ${attendees.join(", ")}`);
  if (present(r.meeting_url)) meta.push(`- Meeting URL: ${r.meeting_url}`);
  if (present(input.cloudUrl)) meta.push(`- Quillory Call: [Open call](${input.cloudUrl})`);

  const sections = [`## Metadata\n\n${meta.join("\n")}`];
  if (input.includeNotes) {
    const { body } = splitHeading(input.notes);
    if (body) sections.push(`## Notes\n\n${body}`);
  }
  if (input.includeSummary) {
    const { heading, body } = splitHeading(input.summary);
    if (body) sections.push(`## ${heading ?? (input.summaryType === "action_items" ? "Action Items" : "Summary")}\n\n${body}`);
  }
  if (input.includeTranscript && present(input.transcript)) {
    const lines = input.transcript
      .replace(/\r\n?/g, "\n")
      .split("\n")
      .map((l) => l.trim())
      .filter(Boolean)
      .map((l) => `- ${l}`);
    sections.push(`## Transcript\n\n${lines.join("\n")}`);
  }
  return sections.join("\n\n");
}
