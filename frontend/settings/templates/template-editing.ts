// Turning the Templates tab's edits into what the core and the workspace
// store: a local template published as a workspace template, the editor's
// draft saved either way, and the texts of the default summary type.

import type { SummaryTemplateEntry, TemplateSection, WorkspaceSection, WorkspaceTemplate } from "./summary-templates";

/** Titles that name follow-up work: their sections extract items and carry a checkbox. */
export function isTaskTitle(title: string): boolean {
  return /action|task|follow.?up/i.test(title);
}

/** "Follow-up tasks" → "follow-up-tasks"; empty when nothing is left. */
export function sectionSlug(title: string): string {
  return title
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

function taskAware(title: string): Pick<WorkspaceSection, "icon" | "contentType"> {
  return isTaskTitle(title) ? { icon: "checkbox", contentType: "extractions" } : { icon: "note", contentType: "bullets" };
}

/** A local template as a new workspace template (its id given by the caller). */
export function publishedTemplate(entry: Pick<SummaryTemplateEntry, "name" | "sections">, id: string): WorkspaceTemplate {
  const titled = entry.sections.filter((s) => s.title.trim().length > 0);
  return {
    id,
    name: entry.name,
    type: "sections",
    instructions: null,
    sections: titled.map((s, i) => {
      const slug = sectionSlug(s.title);
      return {
        id: slug ? `recorder-${slug}-${i + 1}` : `recorder-section-${i + 1}`,
        name: s.title,
        ...taskAware(s.title),
        citationMode: "optional",
        description: s.prompt.trim() || null,
      };
    }),
    isPreset: false,
  };
}

/** A section in the editor: its title and prompt, the workspace section it came from, and (local) whether it is required. */
export interface DraftSection {
  title: string;
  prompt: string;
  required: boolean;
  from: WorkspaceSection | null;
}

export interface Draft {
  name: string;
  description: string;
  icon: string;
  format: "sections" | "free-form";
  instructions: string;
  sections: DraftSection[];
}

/** Why a draft cannot be saved, or null. */
export function draftProblem(draft: Draft, workspace: boolean): string | null {
  if (!draft.name.trim()) return "Template name is required";
  const format = workspace ? draft.format : "sections";
  if (format === "sections" && !draft.sections.some((s) => s.title.trim())) return "At least one section with a title is required";
  if (format === "free-form" && !draft.instructions.trim()) return "Summary instructions are required";
  return null;
}

/** The workspace template a draft saves as; new sections get `newId()`. */
export function workspaceTemplateOf(draft: Draft, existing: WorkspaceTemplate | null, newId: () => string): WorkspaceTemplate {
  const sections = draft.format === "sections";
  return {
    id: existing?.id ?? newId(),
    name: draft.name.trim(),
    type: draft.format,
    instructions: sections ? null : draft.instructions.trim(),
    sections: sections
      ? draft.sections
          .filter((s) => s.title.trim())
          .map((s) => ({
            ...(s.from ? { id: s.from.id, icon: s.from.icon, citationMode: s.from.citationMode, contentType: s.from.contentType } : { id: newId(), icon: "note", citationMode: "optional" as const, contentType: taskAware(s.title).contentType }),
            name: s.title.trim(),
            description: s.prompt.trim() || null,
          }))
      : null,
    isPreset: false,
    ...(existing?.createdAt ? { createdAt: existing.createdAt } : {}),
    ...(existing?.updatedAt ? { updatedAt: existing.updatedAt } : {}),
  };
}

export interface LocalTemplate {
  id: string;
  name: string;
  icon: string;
  description: string;
  sections: TemplateSection[];
  isBuiltIn: false;
}

/** The local template a draft saves as. */
export function localTemplateOf(draft: Draft, existingId: string | null, now: number): LocalTemplate {
  return {
    id: existingId ?? `custom-${now}`,
    name: draft.name.trim(),
    icon: draft.icon,
    description: draft.description.trim(),
    sections: draft.sections.filter((s) => s.title.trim()).map((s) => ({ title: s.title.trim(), prompt: s.prompt, required: s.required })),
    isBuiltIn: false,
  };
}

export const QUICK_TYPES = ["quick", "detailed", "action_items"] as const;
export type QuickType = (typeof QUICK_TYPES)[number];

/** The type picker's value for a stored default type. */
export function shownSummaryType(stored: string | null): QuickType | "template" {
  if (stored?.startsWith("template_")) return "template";
  return stored === "detailed" || stored === "action_items" ? stored : "quick";
}

/** The default-template list: workspace entries first while connected, else the registry's order. */
export function templateChoiceOrder(all: readonly SummaryTemplateEntry[], connected: boolean): SummaryTemplateEntry[] {
  if (!connected) return [...all];
  return [...all.filter((e) => e.source === "quillory"), ...all.filter((e) => e.source !== "quillory")];
}
