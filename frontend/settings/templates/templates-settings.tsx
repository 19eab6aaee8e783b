// TemplatesSettings: the Templates tab. What is generated when a recording
// ends (titles, a summary and its type), then the summary templates of the
// Quillory workspace, the built-in ones and the private local ones, each a
// card that opens to its sections; local templates can be published to the
// workspace, and workspace managers edit the workspace's own.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2, Pencil, Plus, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { DialogFooter, DialogHeader, ScrollingDialogContent } from "../../library/dialog-pieces";
import { errorText, invoke } from "../../shell/bridge";
import { deviceWord } from "../../shell/platform";
import { readKey } from "../../shell/storage";
import { cn } from "../../ui/cn";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { CollapseToggle, Notice, Picker, Pill, SecondaryButton, SettingRow, SettingsBlock, SettingSwitch, SwitchRow } from "../settings-controls";
import { useSummaryTemplateRegistry, workspaceEntries, type SummaryTemplateEntry, type SummaryTemplateRegistry } from "./summary-templates";
import { draftProblem, localTemplateOf, publishedTemplate, shownSummaryType, templateChoiceOrder, workspaceTemplateOf, type Draft, type QuickType } from "./template-editing";

/** The core's text for a change based on a revision a teammate has since replaced. */
export const TEMPLATES_CHANGED = "Summary templates changed in Quillory";

/** What a change refused because a teammate's came first says; null for any other failure. */
function teammateFirst(error: unknown): string | null {
  const said = errorText(error);
  return said.startsWith(TEMPLATES_CHANGED) ? `${said}. Load their version, then make your change again.` : null;
}

/**
 * A failed change of the workspace's templates from the list, said with its
 * reason. When a teammate's change came first, the toast offers their
 * version: the list is read again, so the next change is based on it.
 */
function templateChangeFailed(title: string, error: unknown, registry: SummaryTemplateRegistry): void {
  const conflict = teammateFirst(error);
  if (!conflict) return void toast.error(title, { description: errorText(error) });
  toast.error(title, { description: conflict, action: { label: "Load their version", onClick: () => void registry.refresh() } });
}

const ICONS = ["📋", "📝", "📄", "🎯", "💡", "🚀", "⭐", "📌", "🎨", "👤", "🤝", "💼", "📊", "🔖"];
const FIELD = "t-body w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 py-1.5 outline-none focus:border-[var(--ql-border-strong)]";

const newId = () => crypto.randomUUID();

/** The section the editor was opened for takes the keyboard. */
const focusOnMount = (el: HTMLInputElement | null) => el?.focus();

/** Sets the default summary type back to quick when it named `entry`. */
async function resetDefaultIfItWas(entry: SummaryTemplateEntry): Promise<void> {
  const stored = await invoke("get_default_summary_type").then(
    (v) => (typeof v === "string" ? v : "quick"),
    () => "quick",
  );
  if (entry.summaryType && stored === entry.summaryType) await invoke("set_default_summary_type", { summaryType: "quick" });
}

// ---- summary automation ----

function SummaryAutomation({ registry }: { registry: SummaryTemplateRegistry }) {
  const [titles, setTitles] = useState(true);
  const [summarize, setSummarize] = useState(false);
  const [type, setType] = useState<string | null>(null);
  useEffect(() => {
    invoke("is_auto_generate_titles_enabled").then((v) => setTitles(v === true), () => {});
    invoke("is_auto_summarize_enabled").then((v) => setSummarize(v === true), () => {});
    invoke("get_default_summary_type").then((v) => setType(typeof v === "string" ? v : null), () => {});
  }, []);

  const connected = registry.workspace !== null && (registry.workspace.authenticated || registry.workspace.stale);
  const choices = templateChoiceOrder(registry.all, connected);
  // A stored template that no longer exists falls back to the quick summary.
  useEffect(() => {
    if (registry.loading || registry.error || registry.all.length === 0 || !type?.startsWith("template_")) return;
    if (registry.all.some((e) => e.summaryType === type)) return;
    setType("quick");
    invoke("set_default_summary_type", { summaryType: "quick" }).catch(() => {});
    toast.warning("Default template not found. Switched to Quick Summary.");
  }, [registry.loading, registry.error, registry.all, type]);

  const flip = (command: "set_auto_generate_titles_enabled" | "set_auto_summarize_enabled", set: (v: boolean) => void, failure: string) => (next: boolean) => {
    set(next);
    invoke(command, { enabled: next }).catch((error: unknown) => {
      set(!next);
      toast.error(failure, { description: errorText(error) });
    });
  };
  const storeType = (next: string) => {
    const previous = type;
    setType(next);
    invoke("set_default_summary_type", { summaryType: next }).catch((error: unknown) => {
      setType(previous);
      toast.error("Failed to update summary type", { description: errorText(error) });
    });
  };
  const chooseType = (value: QuickType | "template") => {
    if (value !== "template") return storeType(value);
    if (type?.startsWith("template_")) return storeType(type);
    const first = choices.find((e) => e.summaryType);
    if (!first) return void toast.error("No templates available");
    storeType(first.summaryType);
  };
  const shown = shownSummaryType(type);
  const chosen = registry.all.find((e) => e.summaryType === type);

  return (
    <SettingsBlock title="Summary automation" settingId="summary-automation" text="Control what gets generated automatically when recordings end">
      <SwitchRow settingId="auto-generate-titles" label="Auto-generate titles" description="Use AI to create descriptive titles from transcript" checked={titles} onChange={flip("set_auto_generate_titles_enabled", setTitles, "Failed to update auto-generate titles")} />
      <SwitchRow settingId="auto-summarize" label="Auto-summarize recordings" description="Automatically generate a summary when recording ends" checked={summarize} onChange={flip("set_auto_summarize_enabled", setSummarize, "Failed to update auto-summarize")} />
      {summarize && (
        <SettingRow
          settingId="default-summary-type"
          label="Summary type"
          description="Format for auto-generated summaries"
          control={
            <Picker
              label="Summary type"
              value={shown}
              options={[
                { value: "quick", label: "Quick Summary" },
                { value: "detailed", label: "Detailed Summary" },
                { value: "action_items", label: "Action Items" },
                { value: "template", label: "Template" },
              ]}
              onChoose={chooseType}
            />
          }
        />
      )}
      {summarize && shown === "template" && (
        <SettingRow
          settingId="default-template"
          label="Default template"
          description="Template used for end-of-recording summaries"
          control={
            <Picker
              label="Default template"
              width={260}
              value={type ?? ""}
              shown={chosen?.name ?? "Choose template"}
              options={choices.map((e) => ({ value: e.summaryType || `unusable:${e.id}`, disabled: !e.summaryType, label: `${e.icon} ${e.name}` }))}
              onChoose={(v) => !v.startsWith("unusable:") && storeType(v)}
            />
          }
        />
      )}
    </SettingsBlock>
  );
}

// ---- template cards ----

interface CardActions {
  canPublish: boolean;
  syncing: boolean;
  onEdit(entry: SummaryTemplateEntry, section?: number): void;
  onDelete(entry: SummaryTemplateEntry): void;
  onDeleteSection(entry: SummaryTemplateEntry, index: number): void;
  onPublish(entry: SummaryTemplateEntry): void;
}

function sourcePill(entry: SummaryTemplateEntry, device: string): string {
  if (entry.source === "quillory") return entry.isPreset ? "Quillory preset" : "Quillory workspace";
  return entry.source === "local" ? `On this ${device}` : "Built in";
}

function readOnlyCaption(entry: SummaryTemplateEntry, stale: boolean): string {
  if (entry.source !== "quillory") return "Built-in templates cannot be edited";
  if (stale) return "Cached for offline use. Reconnect to edit this workspace template.";
  if (entry.isPreset) return "Quillory presets cannot be edited. Create a workspace copy to customize one.";
  return "Workspace admin access is required to edit this template.";
}

function TemplateCard({ entry, stale, actions }: { entry: SummaryTemplateEntry; stale: boolean; actions: CardActions }) {
  const [open, setOpen] = useState(false);
  const device = deviceWord();
  const freeForm = entry.templateType === "free-form";
  const count = entry.sections.length;
  return (
    <div data-template-id={entry.id} className="flex flex-col">
      <button type="button" aria-expanded={open} onClick={() => setOpen((v) => !v)} className="flex w-full items-start gap-3 px-4 py-3 text-left hover:bg-[var(--ql-surface-hover)]">
        <span aria-hidden className="text-lg leading-6">
          {entry.icon}
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="flex items-center gap-2">
            <span className="t-body-strong truncate">{entry.name}</span>
            <Pill>{sourcePill(entry, device)}</Pill>
          </span>
          <span className="t-body-sm line-clamp-2 text-[var(--ql-fg-secondary)]">{entry.description}</span>
        </span>
        {!open && <span className="t-caption shrink-0 text-[var(--ql-fg-tertiary)]">{freeForm ? "Instructions" : `${count} ${count === 1 ? "section" : "sections"}`}</span>}
      </button>
      {open && (
        <div className="flex flex-col gap-2 px-4 pb-3 pl-12">
          {freeForm ? (
            <p className="t-body-sm whitespace-pre-wrap">{entry.instructions?.trim() || "No instructions provided."}</p>
          ) : (
            <ol className="flex flex-col gap-2">
              {entry.sections.map((s, i) => (
                <li key={`${i}-${s.title}`} className="group flex items-start gap-2">
                  <span className="t-body-sm text-[var(--ql-fg-tertiary)]">{i + 1}.</span>
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="t-body-strong flex items-center gap-2">
                      {s.title}
                      {s.required && <Pill>Required</Pill>}
                    </span>
                    {s.prompt && <span className="t-body-sm text-[var(--ql-fg-secondary)]">{s.prompt}</span>}
                  </span>
                  {entry.canEdit && (
                    <span className="flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                      <button type="button" aria-label="Edit section" onClick={() => actions.onEdit(entry, i)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                        <Pencil aria-hidden className="size-3.5" />
                      </button>
                      <button type="button" aria-label="Delete section" onClick={() => actions.onDeleteSection(entry, i)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                        <Trash2 aria-hidden className="size-3.5" />
                      </button>
                    </span>
                  )}
                </li>
              ))}
            </ol>
          )}
          {entry.canEdit ? (
            <div className="flex gap-2 pt-1">
              <SecondaryButton onClick={() => actions.onEdit(entry)}>Edit</SecondaryButton>
              {entry.source === "local" && actions.canPublish && (
                <SecondaryButton disabled={actions.syncing} onClick={() => actions.onPublish(entry)}>
                  Publish to Quillory
                </SecondaryButton>
              )}
              <SecondaryButton onClick={() => actions.onDelete(entry)}>Delete</SecondaryButton>
            </div>
          ) : (
            <div className="flex items-center gap-2 pt-1">
              <span className="t-caption text-[var(--ql-fg-tertiary)]">{readOnlyCaption(entry, stale)}</span>
              {entry.source === "quillory" && entry.isPreset && actions.canPublish && (
                <SecondaryButton disabled={actions.syncing} onClick={() => actions.onPublish(entry)}>
                  Customize
                </SecondaryButton>
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

function CardList({ entries, stale, actions }: { entries: readonly SummaryTemplateEntry[]; stale: boolean; actions: CardActions }) {
  return (
    <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
      {entries.map((e) => (
        <TemplateCard key={e.id} entry={e} stale={stale} actions={actions} />
      ))}
    </div>
  );
}

// ---- the editor ----

interface EditorTarget {
  workspace: boolean;
  entry: SummaryTemplateEntry | null;
  focusSection?: number;
}

function draftOf(entry: SummaryTemplateEntry | null): Draft {
  if (!entry) return { name: "", description: "", icon: "📋", format: "sections", instructions: "", sections: [{ title: "", prompt: "", required: false, from: null }] };
  return {
    name: entry.name,
    description: entry.source === "local" ? entry.description : "",
    icon: entry.icon,
    format: entry.templateType,
    instructions: entry.instructions ?? "",
    sections: entry.sections.map((s, i) => ({ title: s.title, prompt: s.prompt, required: s.required, from: entry.workspaceSections?.[i] ?? null })),
  };
}

function TemplateEditor({ target, registry, onClose, onSaved }: { target: EditorTarget; registry: SummaryTemplateRegistry; onClose(): void; onSaved(): void }) {
  // The template being edited: the one opened, or a teammate's version of it once loaded.
  const [entry, setEntry] = useState(target.entry);
  const [draft, setDraft] = useState<Draft>(() => draftOf(target.entry));
  const [saving, setSaving] = useState(false);
  // The revision read when the editor opened (or their version was loaded) is the one the save is based on.
  const [revision, setRevision] = useState(() => registry.workspace?.revision ?? "0");
  // A teammate's change came first: said here, where the offer of their
  // version can be taken (the open dialog keeps the pointer from the toasts).
  const [conflict, setConflict] = useState<string | null>(null);
  const [loadingTheirs, setLoadingTheirs] = useState(false);
  const [theirsFailed, setTheirsFailed] = useState(false);
  const { workspace } = target;
  const creating = entry === null;
  const device = deviceWord();
  const busy = saving || loadingTheirs || (workspace && registry.syncing);

  // Their version: the workspace's templates read again; this template's
  // fields and revision become theirs, for the change to be made again.
  // A new template keeps its draft, now based on their revision.
  const loadTheirVersion = async () => {
    setLoadingTheirs(true);
    setTheirsFailed(false);
    const fresh = await registry.refresh();
    setLoadingTheirs(false);
    // The read failed or was overtaken: the offer stays, with why.
    if (!fresh) return void setTheirsFailed(true);
    setConflict(null);
    setRevision(fresh.revision);
    if (!entry) return;
    const theirs = workspaceEntries(fresh).find((e) => e.sourceId === entry.sourceId);
    if (!theirs?.canEdit) {
      onClose();
      if (!theirs) toast.info("This template is no longer in the Quillory workspace");
      return;
    }
    setEntry(theirs);
    setDraft(draftOf(theirs));
  };
  const setSection = (i: number, patch: Partial<Draft["sections"][number]>) => setDraft((d) => ({ ...d, sections: d.sections.map((s, j) => (j === i ? { ...s, ...patch } : s)) }));

  const save = async () => {
    const problem = draftProblem(draft, workspace);
    if (problem) return void toast.error(problem);
    setSaving(true);
    try {
      if (workspace) {
        await registry.upsertWorkspaceTemplate(workspaceTemplateOf(draft, entry?.workspaceTemplate ?? null, newId), revision);
      } else {
        await invoke("save_template", { template: { ...localTemplateOf(draft, entry?.sourceId ?? null, Date.now()) } });
        await registry.localChanged();
      }
      toast.success(creating ? "Template created" : "Template updated", { description: workspace ? "Synced with your Quillory workspace" : `Saved on this ${device}` });
      onSaved();
    } catch (error) {
      const theirsFirst = workspace ? teammateFirst(error) : null;
      if (theirsFirst) {
        setConflict(theirsFirst);
        setTheirsFailed(false);
      } else toast.error("Failed to save template", { description: errorText(error) });
    } finally {
      setSaving(false);
    }
  };

  const primary = busy ? "Syncing…" : creating ? (workspace ? "Create & sync" : "Create") : workspace ? "Save & sync" : "Save";
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <ScrollingDialogContent aria-describedby={undefined}>
        <DialogHeader>
          <Dialog.Title className="t-title-lg">
            {creating ? "Create" : "Edit"} {workspace ? "Workspace" : "Local"} Template
          </Dialog.Title>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <Notice title={workspace ? "Quillory workspace" : `On this ${device}`}>{workspace ? "Changes sync to Quillory for everyone with workspace access." : "This template remains private on this device."}</Notice>
          {conflict && (
            <Notice tone="error" title="Failed to save template">
              <span>{conflict}</span>
              {theirsFailed && registry.error && !registry.error.includes(TEMPLATES_CHANGED) && <span>{registry.error}</span>}
              <SecondaryButton className="w-fit" disabled={loadingTheirs} onClick={() => void loadTheirVersion()}>
                {loadingTheirs && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
                Load their version
              </SecondaryButton>
            </Notice>
          )}
          {workspace && (
            <div className="flex flex-col gap-1">
              <span className="t-label">Format</span>
              <div role="radiogroup" aria-label="Template format" className="inline-flex w-fit rounded-full border border-[var(--ql-border-subtle)] p-0.5">
                {(
                  [
                    ["sections", "Structured sections"],
                    ["free-form", "Free-form instructions"],
                  ] as const
                ).map(([value, label]) => (
                  <button key={value} type="button" role="radio" aria-checked={draft.format === value} onClick={() => setDraft((d) => ({ ...d, format: value }))} className={cn("t-label h-7 rounded-full px-3", draft.format === value && "bg-[var(--ql-surface-hover-strong)]")}>
                    {label}
                  </button>
                ))}
              </div>
            </div>
          )}
          {!workspace && (
            <div className="flex flex-col gap-1">
              <span className="t-label">Icon</span>
              <div role="radiogroup" aria-label="Icon" className="flex flex-wrap gap-1">
                {ICONS.map((icon) => (
                  <button key={icon} type="button" role="radio" aria-checked={draft.icon === icon} aria-label={icon} onClick={() => setDraft((d) => ({ ...d, icon }))} className={cn("size-8 rounded-[8px] text-lg hover:bg-[var(--ql-surface-hover)]", draft.icon === icon && "bg-[var(--ql-surface-hover-strong)]")}>
                    {icon}
                  </button>
                ))}
              </div>
            </div>
          )}
          <label className="flex flex-col gap-1">
            <span className="t-label">Name</span>
            <input className={FIELD} value={draft.name} placeholder="e.g., Weekly Review" onChange={(e) => setDraft((d) => ({ ...d, name: e.target.value }))} />
          </label>
          {!workspace && (
            <label className="flex flex-col gap-1">
              <span className="t-label">Description</span>
              <input className={FIELD} value={draft.description} placeholder="What is this template for?" onChange={(e) => setDraft((d) => ({ ...d, description: e.target.value }))} />
            </label>
          )}
          {workspace && draft.format === "free-form" ? (
            <label className="flex flex-col gap-1">
              <span className="t-label">Summary instructions</span>
              <textarea rows={8} className={cn(FIELD, "resize-y")} value={draft.instructions} placeholder="Describe how Quillory should structure and write this summary…" onChange={(e) => setDraft((d) => ({ ...d, instructions: e.target.value }))} />
            </label>
          ) : (
            <div className="flex flex-col gap-2">
              <span className="t-label">Sections</span>
              {draft.sections.map((s, i) => (
                <div key={i} className="flex flex-col gap-1.5 rounded-[10px] border border-[var(--ql-border-subtle)] p-2">
                  <div className="flex items-center gap-2">
                    <span className="t-body-sm w-5 text-[var(--ql-fg-tertiary)]">{i + 1}</span>
                    <input
                      className={FIELD}
                      value={s.title}
                      placeholder="Section title"
                      aria-label={`Section ${i + 1} title`}
                      ref={target.focusSection === i ? focusOnMount : undefined}
                      onChange={(e) => setSection(i, { title: e.target.value })}
                    />
                    <button
                      type="button"
                      aria-label="Remove section"
                      disabled={draft.sections.length === 1}
                      onClick={() => setDraft((d) => ({ ...d, sections: d.sections.filter((_, j) => j !== i) }))}
                      className="inline-flex size-7 shrink-0 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-40"
                    >
                      <X aria-hidden className="size-3.5" />
                    </button>
                  </div>
                  <textarea rows={2} className={cn(FIELD, "resize-y")} value={s.prompt} placeholder="AI prompt for this section (optional)" aria-label={`Section ${i + 1} prompt`} onChange={(e) => setSection(i, { prompt: e.target.value })} />
                  {!workspace && (
                    <span className="t-body-sm flex items-center gap-2">
                      <SettingSwitch label="Required section" checked={s.required} onChange={(required) => setSection(i, { required })} />
                      Required section
                    </span>
                  )}
                </div>
              ))}
              <SecondaryButton className="w-fit" onClick={() => setDraft((d) => ({ ...d, sections: [...d.sections, { title: "", prompt: "", required: false, from: null }] }))}>
                <Plus aria-hidden className="size-3.5" />
                Add section
              </SecondaryButton>
            </div>
          )}
        </div>
        <DialogFooter>
          <SecondaryButton onClick={onClose}>Cancel</SecondaryButton>
          <button type="button" disabled={busy} onClick={() => void save()} className="t-body-strong inline-flex items-center gap-1.5 rounded-full bg-[var(--ql-surface-brand)] px-4 py-1.5 text-[var(--ql-fg-on-brand)] disabled:opacity-50">
            {busy && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
            {primary}
          </button>
        </DialogFooter>
      </ScrollingDialogContent>
    </Dialog.Root>
  );
}

// ---- the tab ----

interface Confirmation {
  title: string;
  description?: string;
  run(): Promise<void>;
}

export function TemplatesSettings() {
  const registry = useSummaryTemplateRegistry();
  const device = deviceWord();
  const ws = registry.workspace;
  const connected = ws !== null && (ws.authenticated || ws.stale);
  const stale = ws?.stale ?? false;
  const canManage = ws !== null && ws.authenticated && ws.canManage && !stale;
  const [builtInOpen, setBuiltInOpen] = useState<boolean | null>(null);
  const [localOpen, setLocalOpen] = useState<boolean | null>(null);
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [confirm, setConfirm] = useState<Confirmation | null>(null);
  const builtInShown = builtInOpen ?? !connected;
  const localShown = localOpen ?? !connected;

  const saveLocalSections = async (entry: SummaryTemplateEntry, sections: SummaryTemplateEntry["sections"]) => {
    await invoke("save_template", { template: { id: entry.sourceId, name: entry.name, icon: entry.icon, description: entry.description, sections, isBuiltIn: false } });
    await registry.localChanged();
  };

  const actions: CardActions = {
    canPublish: canManage,
    syncing: registry.syncing,
    onEdit(entry, section) {
      if (!entry.canEdit) return void toast.error(entry.source === "quillory" ? "This Quillory template is read-only" : "Built-in templates cannot be edited");
      setEditor({ workspace: entry.source === "quillory", entry, ...(section !== undefined ? { focusSection: section } : {}) });
    },
    onDelete(entry) {
      if (!entry.canEdit) return void toast.error(entry.source === "quillory" ? "This Quillory template is read-only" : "Built-in templates cannot be deleted");
      setConfirm({
        title: `Delete template "${entry.name}"?`,
        run: async () => {
          try {
            if (entry.source === "quillory") await registry.deleteWorkspaceTemplate(entry.sourceId);
            else {
              await invoke("delete_template", { templateId: entry.sourceId });
              await registry.localChanged();
            }
            await resetDefaultIfItWas(entry);
            toast.success("Template deleted");
          } catch (error) {
            templateChangeFailed("Failed to delete template", error, registry);
          }
        },
      });
    },
    onDeleteSection(entry, index) {
      if (entry.sections.length <= 1) return void toast.error("A template needs at least one section");
      const title = entry.sections[index]?.title || "Untitled";
      setConfirm({
        title: "Delete section",
        description: `Delete the "${title}" section from "${entry.name}"? This can't be undone.`,
        run: async () => {
          try {
            if (entry.source === "quillory") {
              const template = entry.workspaceTemplate;
              if (!template || template.type !== "sections" || !entry.canEdit) throw new Error("This Quillory template cannot be edited");
              if (!ws?.revision) throw new Error("Refresh Quillory templates before editing this section");
              await registry.upsertWorkspaceTemplate({ ...template, sections: (template.sections ?? []).filter((_, i) => i !== index) }, ws.revision);
            } else {
              await saveLocalSections(
                entry,
                entry.sections.filter((_, i) => i !== index),
              );
            }
            toast.success("Section deleted");
          } catch (error) {
            templateChangeFailed("Failed to delete section", error, registry);
          }
        },
      });
    },
    onPublish(entry) {
      if (!canManage) return void toast.error("Connect with workspace admin access to publish this template");
      const local = entry.source === "local";
      const base = local ? publishedTemplate(entry, newId()) : { ...entry.workspaceTemplate!, id: newId(), isPreset: false };
      const { createdAt: _c, updatedAt: _u, ...template } = base;
      registry.upsertWorkspaceTemplate(template).then(
        () => toast.success("Template published to Quillory", { description: local ? "The private local copy is unchanged." : "A new editable workspace copy was created." }),
        (error: unknown) => templateChangeFailed("Failed to publish template", error, registry),
      );
    },
  };

  const workspaceOwn = registry.quillory.filter((e) => !e.isPreset);
  const presets = registry.quillory.filter((e) => e.isPreset);
  const localCount = registry.local.length;

  return (
    <div data-testid="templates-settings" className="flex flex-col gap-8">
      <SummaryAutomation registry={registry} />

      <section data-setting-id="quillory-templates" aria-label="Quillory workspace" className="flex flex-col gap-3">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-0.5">
            <h2 className="t-title-md flex items-center gap-2">
              Quillory workspace {stale && <Pill tone="warning">Offline cache</Pill>}
            </h2>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">Shared templates stay in sync with Quillory and are available in both apps</p>
          </div>
          {canManage && (
            <SecondaryButton disabled={registry.syncing} onClick={() => setEditor({ workspace: true, entry: null })}>
              <Plus aria-hidden className="size-3.5" />
              New workspace template
            </SecondaryButton>
          )}
        </div>
        {registry.error && <Notice tone="error">{registry.error}</Notice>}
        {registry.quillory.length === 0 ? (
          registry.loading && ws === null && (readKey("selected_workspace") ?? "") !== "" ? (
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">Loading Quillory templates…</p>
          ) : (
            <div className="rounded-[var(--ql-radius-lg)] border border-dashed border-[var(--ql-border-subtle)] px-4 py-6 text-center">
              <p className="t-body-strong">{connected ? "No Quillory templates available" : "Connect Quillory to sync templates"}</p>
              <p className="t-body-sm text-[var(--ql-fg-secondary)]">{connected ? "Workspace templates and Quillory presets will appear here." : "Sign in and select a workspace to use the same summary templates in Dozovoza and Quillory."}</p>
            </div>
          )
        ) : (
          <>
            {workspaceOwn.length > 0 && (
              <div className="flex flex-col gap-1.5">
                <h3 className="t-label text-[var(--ql-fg-secondary)]">Workspace templates</h3>
                <CardList entries={workspaceOwn} stale={stale} actions={actions} />
              </div>
            )}
            {presets.length > 0 && (
              <div className="flex flex-col gap-1.5">
                <h3 className="t-label text-[var(--ql-fg-secondary)]">Quillory presets</h3>
                <CardList entries={presets} stale={stale} actions={actions} />
              </div>
            )}
          </>
        )}
      </section>

      <section data-setting-id="builtin-templates" aria-label="Built-in templates" className="flex flex-col gap-3">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-0.5">
            <h2 className="t-title-md">Built-in templates</h2>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">Ready-made summary structures you can use as-is</p>
          </div>
          <span className="flex items-center gap-2">
            <span className="t-caption text-[var(--ql-fg-tertiary)]">{registry.builtIn.length} templates</span>
            <CollapseToggle collapsed={!builtInShown} onToggle={() => setBuiltInOpen(!builtInShown)} what="built-in templates" />
          </span>
        </div>
        {builtInShown && <CardList entries={registry.builtIn} stale={stale} actions={actions} />}
      </section>

      <section data-setting-id="custom-templates" aria-label={`On this ${device}`} className="flex flex-col gap-3">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-0.5">
            <h2 className="t-title-md">On this {device}</h2>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">Private local templates stay on this device until you publish a copy</p>
          </div>
          <span className="flex items-center gap-2">
            {localShown && localCount > 0 && (
              <SecondaryButton onClick={() => setEditor({ workspace: false, entry: null })}>
                <Plus aria-hidden className="size-3.5" />
                New template
              </SecondaryButton>
            )}
            <span className="t-caption text-[var(--ql-fg-tertiary)]">
              {localCount} {localCount === 1 ? "template" : "templates"}
            </span>
            <CollapseToggle collapsed={!localShown} onToggle={() => setLocalOpen(!localShown)} what="local templates" />
          </span>
        </div>
        {localShown &&
          (localCount > 0 ? (
            <CardList entries={registry.local} stale={stale} actions={actions} />
          ) : (
            <div className="flex flex-col items-center gap-2 rounded-[var(--ql-radius-lg)] border border-dashed border-[var(--ql-border-subtle)] px-4 py-6 text-center">
              <p className="t-body-strong">No custom templates yet</p>
              <p className="t-body-sm text-[var(--ql-fg-secondary)]">Create one to define your own summary structure</p>
              <SecondaryButton onClick={() => setEditor({ workspace: false, entry: null })}>
                <Plus aria-hidden className="size-3.5" />
                New template
              </SecondaryButton>
            </div>
          ))}
      </section>

      {editor && <TemplateEditor target={editor} registry={registry} onClose={() => setEditor(null)} onSaved={() => setEditor(null)} />}
      {confirm && (
        <ConfirmDialog
          open
          onOpenChange={(open) => !open && setConfirm(null)}
          title={confirm.title}
          {...(confirm.description !== undefined ? { description: confirm.description } : {})}
          confirmLabel="Delete"
          variant="destructive"
          onConfirm={() => void confirm.run()}
        />
      )}
    </div>
  );
}

