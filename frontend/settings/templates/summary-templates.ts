// The summary templates a recording can be summarised with: four built-in
// ones, the private local ones the core keeps, and the Quillory workspace's
// own, merged into one list of entries, each with the summary type its file
// is saved under and the instructions the summariser is given.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { emit, errorText, invoke, type CommandReplies, type PartialReply } from "../../shell/bridge";
import type { QuillorySummaryTemplate, QuillorySummaryTemplateSection, TemplateSection as ReplyTemplateSection } from "../../shell/generated/commands";
import { useListen } from "../../shell/listeners";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { workspaceContext, type Environment } from "../../shell/workspace-context";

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

export interface WorkspaceTemplate {
  id: string;
  name: string;
  type: "free-form" | "sections";
  instructions: string | null;
  sections: WorkspaceSection[] | null;
  isPreset: boolean;
  createdAt?: string;
  updatedAt?: string;
}

export interface SummaryTemplateEntry {
  /** The source prefix ("built-in:", "local:", "quillory:") and the source's id. */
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
  isBuiltIn: boolean;
  canEdit: boolean;
  /** The workspace's own template (workspace entries only). */
  workspaceTemplate: WorkspaceTemplate | null;
  workspaceId: string | null;
}

/** What a workspace templates reply says beside its templates. */
export interface WorkspaceTemplatesState {
  authenticated: boolean;
  stale: boolean;
  workspaceId: string;
  environment: string;
  cacheScope: string;
  canManage: boolean;
  revision: string;
  mode: "auto" | "fixed" | "custom";
  templates: WorkspaceTemplate[];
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

// The readers take the core's template replies with any member possibly
// left out: a workspace's templates come from the cloud, and one that lacks
// what the page needs is left out rather than shown half-read.
type TemplatesReply = PartialReply<CommandReplies["get_quillory_summary_templates"]>;
type Part<T> = PartialReply<T> | null | undefined;

const isRecord = <T extends object>(v: T | null | undefined): v is T => typeof v === "object" && v !== null && !Array.isArray(v);

function builtInEntry(t: (typeof BUILT_IN_TEMPLATES)[number]): SummaryTemplateEntry {
  return {
    id: `built-in:${t.id}`,
    sourceId: t.id,
    source: "built-in",
    summaryType: `template_${t.id}`,
    name: t.name,
    icon: t.icon,
    description: t.description,
    sections: t.sections,
    templateType: "sections",
    instructions: null,
    workspaceSections: null,
    isPreset: true,
    isBuiltIn: true,
    canEdit: false,
    workspaceTemplate: null,
    workspaceId: null,
  };
}

/** The core's local templates; entries of another shape are left out. */
export function localTemplateEntries(value: Part<CommandReplies["get_templates"]>): SummaryTemplateEntry[] {
  if (!Array.isArray(value)) return [];
  const builtInIds = new Set<string>(BUILT_IN_TEMPLATES.map((t) => t.id));
  return value.flatMap((t): SummaryTemplateEntry[] => {
    if (!isRecord(t) || typeof t.id !== "string" || typeof t.name !== "string" || !Array.isArray(t.sections) || builtInIds.has(t.id)) return [];
    const sections = t.sections.filter((s): s is PartialReply<ReplyTemplateSection> & { title: string } => isRecord(s) && typeof s.title === "string");
    return [
      {
        id: `local:${t.id}`,
        sourceId: t.id,
        source: "local",
        summaryType: `template_${t.id}`,
        name: t.name,
        icon: typeof t.icon === "string" && t.icon ? t.icon : "📋",
        description: typeof t.description === "string" ? t.description : "",
        sections: sections.map((s) => section(s.title, typeof s.prompt === "string" ? s.prompt : "", s.required === true)),
        templateType: "sections",
        instructions: null,
        workspaceSections: null,
        isPreset: false,
        isBuiltIn: false,
        canEdit: true,
        workspaceTemplate: null,
        workspaceId: null,
      },
    ];
  });
}

const CITATION_MODES: readonly string[] = ["cited", "uncited", "optional"] satisfies WorkspaceSection["citationMode"][];
const CONTENT_TYPES: readonly string[] = ["prose", "bullets", "extractions"] satisfies WorkspaceSection["contentType"][];

function workspaceSection(value: Part<QuillorySummaryTemplateSection>): WorkspaceSection | null {
  if (!isRecord(value) || typeof value.id !== "string" || typeof value.name !== "string" || typeof value.icon !== "string") return null;
  const { citationMode, contentType } = value;
  if (citationMode === undefined || !CITATION_MODES.includes(citationMode) || contentType === undefined || !CONTENT_TYPES.includes(contentType)) return null;
  if (value.description !== null && value.description !== undefined && typeof value.description !== "string") return null;
  return { id: value.id, name: value.name, icon: value.icon, citationMode, contentType, description: value.description ?? null };
}

function workspaceTemplate(t: Part<QuillorySummaryTemplate>): WorkspaceTemplate | null {
  if (!isRecord(t) || typeof t.id !== "string" || typeof t.name !== "string" || (t.type !== "free-form" && t.type !== "sections")) return null;
  let sections: WorkspaceSection[] | null = null;
  if (Array.isArray(t.sections)) {
    const read = t.sections.map(workspaceSection);
    // One malformed section drops the whole template.
    if (read.some((x) => x === null)) return null;
    sections = read.filter((x): x is WorkspaceSection => x !== null);
  } else if (t.sections !== null && t.sections !== undefined) return null;
  return {
    id: t.id,
    name: t.name,
    type: t.type,
    instructions: typeof t.instructions === "string" ? t.instructions : null,
    sections,
    isPreset: t.isPreset === true,
    ...(typeof t.createdAt === "string" ? { createdAt: t.createdAt } : {}),
    ...(typeof t.updatedAt === "string" ? { updatedAt: t.updatedAt } : {}),
  };
}

/** A templates reply read; null when it is no reply at all. A reply without a snapshot has no templates. */
export function readWorkspaceReply(reply: TemplatesReply | null): WorkspaceTemplatesState | null {
  if (!isRecord(reply)) return null;
  const snapshot = isRecord(reply.snapshot) ? reply.snapshot : {};
  const stale = reply.stale === true;
  const mode = snapshot.mode === "fixed" || snapshot.mode === "custom" ? snapshot.mode : "auto";
  return {
    authenticated: reply.authenticated === true,
    stale,
    workspaceId: typeof reply.workspaceId === "string" ? reply.workspaceId : "",
    environment: typeof reply.environment === "string" ? reply.environment : "",
    cacheScope: typeof reply.cacheScope === "string" ? reply.cacheScope : "",
    canManage: snapshot.canManage === true && !stale,
    revision: typeof snapshot.revision === "string" && snapshot.revision.length > 0 ? snapshot.revision : "0",
    mode,
    templates: Array.isArray(snapshot.templates) ? snapshot.templates.flatMap((t) => workspaceTemplate(t) ?? []) : [],
  };
}

/** Entries of the workspace's templates; a summary type only with a 64-hex-digit cache scope. */
export function workspaceEntries(state: WorkspaceTemplatesState | null): SummaryTemplateEntry[] {
  if (!state || (!state.authenticated && !state.stale)) return [];
  const usable = /^[0-9a-f]{64}$/.test(state.cacheScope);
  return state.templates.map((t) => {
    const ws = t.sections ?? [];
    const freeForm = t.type === "free-form";
    return {
      id: `quillory:${t.id}`,
      sourceId: t.id,
      source: "quillory",
      summaryType: usable ? `template_quillory:${state.cacheScope}:${t.id}` : "",
      name: t.name,
      icon: freeForm ? "✨" : (SECTION_EMOJI[ws[0]?.icon ?? ""] ?? "✨"),
      description: freeForm ? t.instructions?.trim() || "Custom Quillory summary instructions" : ws.length === 1 ? "1 structured summary section" : `${ws.length} structured summary sections`,
      sections: ws.map((x) => section(x.name, x.description ?? "", false)),
      templateType: freeForm ? "free-form" : "sections",
      instructions: t.instructions,
      workspaceSections: ws,
      isPreset: t.isPreset,
      isBuiltIn: t.isPreset,
      canEdit: state.canManage && !state.stale && !t.isPreset,
      workspaceTemplate: t,
      workspaceId: state.workspaceId,
    };
  });
}

/** The workspace's templates from a templates reply. */
export function workspaceTemplateEntries(reply: TemplatesReply | null): SummaryTemplateEntry[] {
  return workspaceEntries(readWorkspaceReply(reply));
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

export const SECTION_EMOJIS = SECTION_EMOJI;

function environmentOf(context: { useStaging: boolean; useLocal: boolean }): Environment {
  return context.useLocal ? "local" : context.useStaging ? "staging" : "production";
}

function userKey(environment: string, workspaceId: string): string {
  return `quillory-summary-template-user-v1:${environment}:${workspaceId}`;
}

/** The signed-in user's subject for the workspace commands, remembered for when the call fails. */
async function templateUserId(workspaceId: string, context: { useStaging: boolean; useLocal: boolean }): Promise<string | null> {
  const key = userKey(environmentOf(context), workspaceId);
  try {
    const info = await invoke("get_user_info", { useStaging: context.useStaging, useLocal: context.useLocal });
    const sub = typeof info?.sub === "string" ? info.sub.trim() : "";
    if (sub) {
      writeKey(key, sub);
      return sub;
    }
  } catch {
    // the remembered one
  }
  return readKey(key);
}

export interface SummaryTemplateRegistry {
  all: SummaryTemplateEntry[];
  builtIn: SummaryTemplateEntry[];
  local: SummaryTemplateEntry[];
  quillory: SummaryTemplateEntry[];
  /** The workspace's state; null when not connected to a workspace. */
  workspace: WorkspaceTemplatesState | null;
  loading: boolean;
  syncing: boolean;
  error: string | null;
  /**
   * Reads the templates again; resolves with the workspace's state this
   * read applied, or null when it applied none (no workspace, a failed
   * read, or a newer read, change or workspace took its place).
   */
  refresh(): Promise<WorkspaceTemplatesState | null>;
  /** After a local save or delete: reload, and tell every other registry. */
  localChanged(): Promise<void>;
  upsertWorkspaceTemplate(template: WorkspaceTemplate, revision?: string): Promise<void>;
  deleteWorkspaceTemplate(id: string): Promise<void>;
}

const REFOCUS_MIN_MS = 250;

/**
 * The three sources merged, reloaded on sign-in, workspace and environment
 * changes, another registry's "summary-templates-changed" and the window
 * coming back. A reply for a workspace or environment that is no longer
 * current, or older than a newer load or a mutation, is dropped.
 */
export function useSummaryTemplateRegistry(): SummaryTemplateRegistry {
  const [local, setLocal] = useState<SummaryTemplateEntry[]>([]);
  const [workspace, setWorkspace] = useState<WorkspaceTemplatesState | null>(null);
  const [loading, setLoading] = useState(true);
  const [syncing, setSyncing] = useState(false);
  const [errors, setErrors] = useState<{ local: string | null; quillory: string | null }>({ local: null, quillory: null });
  const self = useRef(`registry-${Math.random().toString(36).slice(2)}`);
  const loads = useRef(0);
  const mutations = useRef(0);
  const scopeRef = useRef<string | null>(null);
  const lastFocusLoad = useRef(0);
  const workspaceRef = useRef<WorkspaceTemplatesState | null>(null);
  workspaceRef.current = workspace;

  const scopeNow = () => {
    const c = workspaceContext();
    return `${c.workspaceId}:${environmentOf(c)}`;
  };

  const load = useCallback((): Promise<WorkspaceTemplatesState | null> => {
    const mine = ++loads.current;
    const context = workspaceContext();
    const scope = `${context.workspaceId}:${environmentOf(context)}`;
    if (scopeRef.current !== scope) {
      scopeRef.current = scope;
      mutations.current += 1;
      setSyncing(false);
      setWorkspace(null);
    }
    const mutationAtStart = mutations.current;
    const current = () => mine === loads.current && scopeNow() === scope;
    setLoading(true);
    const localLoad = invoke("get_templates").then(
      (v) => {
        if (!current()) return;
        setLocal(localTemplateEntries(v));
        setErrors((e) => ({ ...e, local: null }));
      },
      (error: unknown) => {
        if (current()) setErrors((e) => ({ ...e, local: `Local templates: ${errorText(error)}` }));
      },
    );
    const workspaceLoad = (async (): Promise<WorkspaceTemplatesState | null> => {
      if (!context.workspaceId.trim()) {
        if (current()) setWorkspace(null);
        return null;
      }
      try {
        const userId = await templateUserId(context.workspaceId, context);
        const reply = readWorkspaceReply(await invoke("get_quillory_summary_templates", { request: { context, userId } }));
        if (!current() || mutations.current !== mutationAtStart) return null;
        // A reply for another workspace or environment is not ours.
        if (reply && reply.workspaceId && reply.workspaceId !== context.workspaceId) return null;
        if (reply && reply.environment && reply.environment !== environmentOf(context)) return null;
        setWorkspace(reply);
        setErrors((e) => ({ ...e, quillory: null }));
        return reply;
      } catch (error) {
        if (current()) setErrors((e) => ({ ...e, quillory: `Quillory templates: ${errorText(error)}` }));
        return null;
      }
    })();
    void Promise.all([localLoad, workspaceLoad]).then(() => {
      if (mine === loads.current) setLoading(false);
    });
    return workspaceLoad;
  }, []);

  useEffect(() => {
    load();
    const onFocus = () => {
      if (document.visibilityState === "hidden") return;
      const now = Date.now();
      if (now - lastFocusLoad.current < REFOCUS_MIN_MS) return;
      lastFocusLoad.current = now;
      load();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
    };
  }, [load]);
  useListen<{ authenticated?: unknown }>(
    "quillory-auth-changed",
    ({ payload }) => {
      if (payload?.authenticated === false) {
        const c = workspaceContext();
        removeKey(userKey(environmentOf(c), c.workspaceId));
      }
      load();
    },
    "SummaryTemplateRegistry",
  );
  useListen("auth-completed", load, "SummaryTemplateRegistry");
  useListen("quillory-workspace-changed", load, "SummaryTemplateRegistry");
  useListen("quillory-environment-changed", load, "SummaryTemplateRegistry");
  useListen<{ source?: unknown }>(
    "summary-templates-changed",
    ({ payload }) => {
      if (payload?.source !== self.current) load();
    },
    "SummaryTemplateRegistry",
  );

  const mutate = useCallback(async (run: (context: ReturnType<typeof workspaceContext>, userId: string | null) => Promise<TemplatesReply>) => {
    const mine = ++mutations.current;
    const context = workspaceContext();
    const scope = scopeNow();
    setSyncing(true);
    try {
      const userId = await templateUserId(context.workspaceId, context);
      const reply = readWorkspaceReply(await run(context, userId));
      if (mine === mutations.current && scope === scopeNow()) {
        if (reply) setWorkspace(reply);
        setErrors((e) => ({ ...e, quillory: null }));
        await emit("summary-templates-changed", { source: self.current }).catch(() => {});
      }
    } catch (error) {
      if (mine === mutations.current) setErrors((e) => ({ ...e, quillory: `Quillory templates: ${errorText(error)}` }));
      throw error;
    } finally {
      if (mine === mutations.current) setSyncing(false);
    }
  }, []);

  const upsertWorkspaceTemplate = useCallback(
    (template: WorkspaceTemplate, revision?: string) =>
      mutate((context, userId) => invoke("upsert_quillory_summary_template", { request: { context, userId, templateId: template.id, template, revision: revision ?? workspaceRef.current?.revision ?? "0" } })),
    [mutate],
  );
  const localChanged = useCallback(async () => {
    void load();
    await emit("summary-templates-changed", { source: self.current }).catch(() => {});
  }, [load]);
  const deleteWorkspaceTemplate = useCallback(
    (id: string) => mutate((context, userId) => invoke("delete_quillory_summary_template", { request: { context, userId, templateId: id, revision: workspaceRef.current?.revision ?? "0" } })),
    [mutate],
  );

  return useMemo(() => {
    const quillory = workspaceEntries(workspace);
    const builtIn = BUILT_IN_TEMPLATES.map(builtInEntry);
    const error = [errors.local, errors.quillory].filter((e): e is string => e !== null).join(" · ") || null;
    return {
      all: [...builtIn, ...quillory, ...local],
      builtIn,
      local,
      quillory,
      workspace,
      loading,
      syncing,
      error,
      refresh: load,
      localChanged,
      upsertWorkspaceTemplate,
      deleteWorkspaceTemplate,
    };
  }, [local, workspace, loading, syncing, errors, load, localChanged, upsertWorkspaceTemplate, deleteWorkspaceTemplate]);
}

/** The merged template list (the recording page's view of the registry). */
export function useSummaryTemplates(): SummaryTemplateEntry[] {
  return useSummaryTemplateRegistry().all;
}


