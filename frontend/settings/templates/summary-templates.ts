// The summary templates a recording can be summarised with: four built-in
// ones, the private local ones the core keeps, and the Quillory workspace's
// own, merged into one list of entries, each with the summary type its file
// is saved under and the instructions the summariser is given.

import { useCallback, useEffect, useMemo, useState } from "react";
import { invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { workspaceContext, workspaceContextKey } from "../../shell/workspace-context";

export interface TemplateSection {
  title: string;
  prompt: string;
  required: boolean;
}

export interface WorkspaceSection {
  id: string;
  name: string;
  icon: string;
  citationMode: "cited" | "uncited" | "optional";
  contentType: "prose" | "bullets" | "extractions";
  description: string | null;
}

export type TemplateSource = "built-in" | "local" | "quillory";

export interface SummaryTemplateEntry {
  id: string;
  sourceId: string;
  source: TemplateSource;
  /** The summary type its file is saved under; empty when the template cannot be used here. */
  summaryType: string;
  name: string;
  icon: string;
  description: string;
  sections: TemplateSection[];
  templateType: "sections" | "free-form";
  instructions: string | null;
  workspaceSections: WorkspaceSection[] | null;
  isPreset: boolean;
}

const DEFAULT_STYLE = "Write a concise, accurate meeting summary.";

const section = (title: string, prompt: string, required: boolean): TemplateSection => ({ title, prompt, required });

export const BUILT_IN_TEMPLATES: readonly { id: string; name: string; icon: string; description: string; sections: TemplateSection[] }[] = [
  {
    id: "meeting-notes",
    name: "Meeting Notes",
    icon: "📋",
    description: "Standard meeting summary with attendees, discussion points, and action items",
    sections: [
      section("Attendees", "List all participants mentioned in the meeting", false),
      section("Key Discussion Points", "Summarize the main topics discussed", true),
      section("Decisions Made", "List any decisions that were made", false),
      section("Action Items", "List action items with owners and deadlines if mentioned", true),
    ],
  },
  {
    id: "standup",
    name: "Daily Standup",
    icon: "🎯",
    description: "Quick format for daily standup updates",
    sections: [section("Yesterday", "What was accomplished yesterday", true), section("Today", "What is planned for today", true), section("Blockers", "Any blockers or issues", false)],
  },
  {
    id: "interview",
    name: "Interview Notes",
    icon: "👤",
    description: "Structured notes for candidate interviews",
    sections: [
      section("Candidate Background", "Summary of candidate experience and background", true),
      section("Technical Assessment", "Technical skills and knowledge demonstrated", false),
      section("Cultural Fit", "Notes on cultural fit and soft skills", false),
      section("Concerns", "Any concerns or areas to explore further", false),
      section("Recommendation", "Overall recommendation and next steps", true),
    ],
  },
  {
    id: "one-on-one",
    name: "1:1 Meeting",
    icon: "🤝",
    description: "Template for manager/report 1:1 meetings",
    sections: [
      section("Check-in", "How are things going? Any personal updates?", false),
      section("Progress & Wins", "Recent accomplishments and progress on goals", true),
      section("Challenges", "Current challenges or concerns", false),
      section("Feedback", "Any feedback shared (both directions)", false),
      section("Action Items", "Follow-up items and commitments", true),
    ],
  },
];

const SECTION_EMOJI: Record<string, string> = {
  sparkle: "✨",
  checkbox: "☑️",
  question: "❓",
  chat: "💬",
  check: "✅",
  people: "👥",
  note: "📝",
  lightbulb: "💡",
  flag: "🚩",
  calendar: "📅",
  target: "🎯",
  document: "📄",
  message: "💬",
  chart: "📊",
  search: "🔎",
  warning: "⚠️",
};

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function builtInEntry(t: (typeof BUILT_IN_TEMPLATES)[number]): SummaryTemplateEntry {
  return { id: `built-in:${t.id}`, sourceId: t.id, source: "built-in", summaryType: `template_${t.id}`, name: t.name, icon: t.icon, description: t.description, sections: t.sections, templateType: "sections", instructions: null, workspaceSections: null, isPreset: true };
}

/** The core's local templates; entries of another shape are left out. */
export function localTemplateEntries(value: unknown): SummaryTemplateEntry[] {
  if (!Array.isArray(value)) return [];
  const builtInIds = new Set(BUILT_IN_TEMPLATES.map((t) => t.id));
  return value.flatMap((t): SummaryTemplateEntry[] => {
    if (!isRecord(t) || typeof t.id !== "string" || typeof t.name !== "string" || !Array.isArray(t.sections) || builtInIds.has(t.id)) return [];
    const sections = t.sections.filter((s): s is Record<string, unknown> => isRecord(s) && typeof s.title === "string");
    return [
      {
        id: `local:${t.id}`,
        sourceId: t.id,
        source: "local",
        summaryType: `template_${t.id}`,
        name: t.name,
        icon: typeof t.icon === "string" && t.icon ? t.icon : "📋",
        description: typeof t.description === "string" ? t.description : "",
        sections: sections.map((s) => section(s.title as string, typeof s.prompt === "string" ? s.prompt : "", s.required === true)),
        templateType: "sections",
        instructions: null,
        workspaceSections: null,
        isPreset: false,
      },
    ];
  });
}

function workspaceSection(value: unknown): WorkspaceSection | null {
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.name !== "string" || typeof value.icon !== "string") return null;
  if (!["cited", "uncited", "optional"].includes(value.citationMode as string) || !["prose", "bullets", "extractions"].includes(value.contentType as string)) return null;
  if (value.description !== null && value.description !== undefined && typeof value.description !== "string") return null;
  return { id: value.id, name: value.name, icon: value.icon, citationMode: value.citationMode as WorkspaceSection["citationMode"], contentType: value.contentType as WorkspaceSection["contentType"], description: (value.description as string | null | undefined) ?? null };
}

/** The workspace's templates from a templates reply; a summary type only with a 64-hex-digit cache scope. */
export function workspaceTemplateEntries(reply: unknown): SummaryTemplateEntry[] {
  if (!isRecord(reply) || (reply.authenticated !== true && reply.stale !== true)) return [];
  const scope = typeof reply.cacheScope === "string" ? reply.cacheScope : "";
  const usable = /^[0-9a-f]{64}$/.test(scope);
  const snapshot = isRecord(reply.snapshot) ? reply.snapshot : reply;
  if (!Array.isArray(snapshot.templates)) return [];
  return snapshot.templates.flatMap((t): SummaryTemplateEntry[] => {
    if (!isRecord(t) || typeof t.id !== "string" || typeof t.name !== "string" || (t.type !== "free-form" && t.type !== "sections")) return [];
    const raw = Array.isArray(t.sections) ? t.sections : [];
    const sections = raw.map(workspaceSection);
    if (sections.some((s) => s === null)) return [];
    const ws = sections as WorkspaceSection[];
    const freeForm = t.type === "free-form";
    const instructions = typeof t.instructions === "string" ? t.instructions : null;
    return [
      {
        id: `quillory:${t.id}`,
        sourceId: t.id,
        source: "quillory",
        summaryType: usable ? `template_quillory:${scope}:${t.id}` : "",
        name: t.name,
        icon: freeForm ? "✨" : (SECTION_EMOJI[ws[0]?.icon ?? ""] ?? "✨"),
        description: freeForm ? instructions?.trim() || "Custom Quillory summary instructions" : ws.length === 1 ? "1 structured summary section" : `${ws.length} structured summary sections`,
        sections: ws.map((s) => section(s.name, s.description ?? "", false)),
        templateType: freeForm ? "free-form" : "sections",
        instructions,
        workspaceSections: ws,
        isPreset: t.isPreset === true,
      },
    ];
  });
}

const CONTENT_LINES = { prose: "Write concise prose.", bullets: "Use concise bullet points.", extractions: "Extract concrete items, including owners or dates when available." } as const;
const CITATION_LINES = {
  cited: "Support claims with transcript citations when available.",
  uncited: "Do not add transcript citations to this section.",
  optional: "Use transcript citations only when they materially improve the section.",
} as const;

/** The style text a template gives the summariser. */
export function buildTemplateSummaryInstructions(entry: SummaryTemplateEntry): string {
  if (entry.source === "quillory") {
    if (entry.templateType === "free-form") return entry.instructions?.trim() || DEFAULT_STYLE;
    const ws = entry.workspaceSections ?? [];
    if (ws.length === 0) return DEFAULT_STYLE;
    const blocks = ws.map((s) => [`## ${s.name}`, s.description?.trim() || "Summarize the relevant discussion.", CONTENT_LINES[s.contentType], CITATION_LINES[s.citationMode]].join("\n"));
    return ["Structure the summary using these sections:", ...blocks].join("\n\n");
  }
  if (entry.sections.length === 0) return DEFAULT_STYLE;
  const blocks = entry.sections.map((s) => `## ${s.title}${s.required ? " (required)" : ""}\n${s.prompt.trim() || "Summarize the relevant discussion."}`);
  return ["Structure the summary using these sections:", ...blocks].join("\n\n");
}

/** Built-in, then workspace, then local entries. */
export function mergeTemplates(local: SummaryTemplateEntry[], workspace: SummaryTemplateEntry[]): SummaryTemplateEntry[] {
  return [...BUILT_IN_TEMPLATES.map(builtInEntry), ...workspace, ...local];
}

/**
 * The merged template list, loaded on mount and when the workspace or
 * environment changes; a reply for another workspace is dropped. Failures
 * leave that source empty.
 */
export function useSummaryTemplates(): SummaryTemplateEntry[] {
  const [local, setLocal] = useState<SummaryTemplateEntry[]>([]);
  const [workspace, setWorkspace] = useState<SummaryTemplateEntry[]>([]);
  const [generation, setGeneration] = useState(0);
  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  useEffect(() => {
    let current = true;
    invoke("get_templates")
      .then((v) => current && setLocal(localTemplateEntries(v)))
      .catch((e) => console.error("[SummaryTemplateRegistry] Local templates:", e));
    const context = workspaceContext();
    const scope = workspaceContextKey(context);
    if (!context.workspaceId.trim()) setWorkspace([]);
    else {
      invoke("get_quillory_summary_templates", { request: { context } })
        .then((v) => current && scope === workspaceContextKey() && setWorkspace(workspaceTemplateEntries(v)))
        .catch((e) => console.error("[SummaryTemplateRegistry] Quillory templates:", e));
    }
    return () => {
      current = false;
    };
  }, [generation]);
  useListen("quillory-workspace-changed", reload, "SummaryTemplateRegistry");
  useListen("quillory-environment-changed", reload, "SummaryTemplateRegistry");
  useListen("quillory-auth-changed", reload, "SummaryTemplateRegistry");
  return useMemo(() => mergeTemplates(local, workspace), [local, workspace]);
}
