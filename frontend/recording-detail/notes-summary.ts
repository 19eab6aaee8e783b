// The rules of the Notes, Summary and Enhanced Notes panes that need no
// screen: which summary file is shown, the model stamp a summary file
// starts with, the action-items clean-up, the progress texts, and what a
// notes file holds.

import type { SummaryTemplateEntry } from "../settings/templates/summary-templates";

export type QuickSummaryType = "quick" | "detailed" | "action_items";

export const QUICK_SUMMARIES: Record<QuickSummaryType, { heading: string; label: string; analytics: string }> = {
  quick: { heading: "Quick Summary", label: "Quick summary", analytics: "quick" },
  detailed: { heading: "Detailed Summary", label: "Detailed summary", analytics: "detailed" },
  action_items: { heading: "Action Items", label: "Action items", analytics: "action_items" },
};

/** The summary types to look for, in order, without repeats. */
export function summaryCandidates(defaultType: string | null, templates: readonly Pick<SummaryTemplateEntry, "summaryType">[]): string[] {
  const order = [defaultType ?? "", "detailed", "quick", "action_items", ...templates.map((t) => t.summaryType)];
  return [...new Set(order.filter((t) => t.length > 0))];
}

const STAMP = /^<!--\s*ql-summary-model:\s*(\S+)\s*-->(?:\r?\n)?/;

/** A summary file's text without its model stamp, and the stamp's value. */
export function stripModelStamp(text: string): { document: string; stamp: string | null } {
  const m = STAMP.exec(text);
  return m ? { document: text.slice(m[0].length), stamp: m[1] } : { document: text, stamp: null };
}

export const modelStampLine = (backend: string) => `<!-- ql-summary-model: ${backend} -->`;

const ACTION_HEADING = /^(?:#{1,6}\s*)?Action Items\s*(?:\n+|$)/i;

/** An action-items answer as it is stored: no heading of its own, one "- " line per bullet. */
export function normaliseActionItems(text: string): string {
  let t = text.replace(/\r\n?/g, "\n").trim();
  t = t.replace(ACTION_HEADING, "");
  if (t.includes("•")) {
    t = t.slice(t.indexOf("•"));
    t = t.replace(/\s*•\s*/g, "\n- ").replace(/^\n+/, "");
    if (!t.startsWith("- ")) t = `- ${t}`;
  }
  return t;
}

/** An action-items summary as it is shown. */
export function actionItemsForDisplay(text: string): string {
  let t = text.replace(/\r\n?/g, "\n");
  t = t.replace(/^(#{1,6}\s*Action Items)[ \t]*\n+Action Items[ \t]*(?=\n|$)/im, "$1");
  if (t.includes("•")) t = t.replace(/\s*•\s*/g, "\n- ");
  return t;
}

/** "waiting": behind other requests; "waiting-transcription": until a recording's transcription ends. */
export type ProgressStage = "idle" | "chunking" | "summarizing" | "synthesizing" | "waiting" | "waiting-transcription";

export interface SummaryProgress {
  stage: ProgressStage;
  current: number;
  total: number;
}

export const IDLE_PROGRESS: SummaryProgress = { stage: "idle", current: 0, total: 0 };

export function progressText(p: SummaryProgress): string {
  switch (p.stage) {
    case "chunking":
      return "Analyzing transcript...";
    case "summarizing":
      return p.total > 0 ? `Summarizing part ${p.current}/${p.total}...` : "Generating summary...";
    case "synthesizing":
      return "Creating final summary...";
    case "waiting":
      // `current`: the requests the local model answers first.
      return p.current > 1 ? `Waiting for the local model (${p.current} requests ahead)...` : "Waiting for the local model...";
    case "waiting-transcription":
      return "Waiting for the recording's transcription to finish...";
    default:
      return "Generating summary...";
  }
}

/** The notes with a chat answer added: alone when the notes are blank, else after a blank line. */
export function appendToNotes(notes: string, text: string): string | null {
  const t = text.trim();
  if (!t) return null;
  return notes.trim() ? `${notes.replace(/\s+$/, "")}\n\n${t}` : t;
}

export const notesFileContent = (title: string, notes: string) => `# ${title}\n\n${notes}`;

/** What a template card says of its shape. */
export function templateLabel(entry: Pick<SummaryTemplateEntry, "templateType" | "sections">): string {
  if (entry.templateType === "free-form") return "Quillory instructions";
  return entry.sections.length === 1 ? "1 section" : `${entry.sections.length} sections`;
}
