// The hosted workspace in the sidebar: its header (a drop target that moves
// a Collection to the top level or syncs a local recording), the pinned
// companies and series, and the Personal, Shared and Workspace groups with
// their pinned Collections as a tree. Collection rows take dragged
// Collections (moved under them) and dragged recordings (added, or uploaded
// into them). The hosted operations belong to the dashboard root; a failing
// service is shown as its error.

import { Building2, ChevronDown, ChevronRight, Cloud, FolderOpen, Layers, Loader2, MoreHorizontal, Plus, Star } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { SignInAgainLink } from "../shell/sign-in-again";
import { cancelRecordingDrag, registerDropTarget } from "../library/recordings/recording-drag";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { collectionDropHandled, endCollectionDrag, hostedIds, isCollectionDrag, readCollectionPayload, startCollectionDrag, type RecordingDragPayload } from "../workspace/drag-data";
import { displayName, GROUP_SCOPE, HOSTED_GROUPS, hostedGroupOf, hostedTree, judgeCollectionMove, type HostedCollection, type HostedGroup, type MoveVerdict } from "../workspace/hosted-collections";
import type { HostedState, SmartEntity } from "./hosted-state";

export type HostedAction = "rename" | "copy-link" | "access" | "move" | "open-in-quillory" | "integrations" | "send-bot" | "delete";

export interface HostedGroupCallbacks {
  selectedId: string | null;
  onSelect(c: HostedCollection): void;
  onAction(c: HostedCollection, action: HostedAction): void;
  onOpenCollectionsTab(scope: "private" | "shared" | "workspace"): void;
  onAddCollections(): void;
  onCreateHosted(group: HostedGroup): void;
  onOpenEntity(e: SmartEntity): void;
  onEntityIntegrations(e: SmartEntity): void;
}

// The hosted header's subtitle: "Synced" only once the workspace's list came.
const LISTING_SUBTITLE: Record<HostedState["listing"], string> = {
  loading: "Syncing with Quillory…",
  listed: "Synced with Quillory",
  failed: "Not synced with Quillory",
};

const HOVER_BUTTON = "inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]";

interface DropLook {
  label: string;
  description: string;
}

/**
 * A target of the web view's own drag (Collections). Nested enter and leave
 * events are counted so that the highlight does not flicker over children.
 */
function useNativeDrop(judge: (e: DragEvent) => { look: DropLook; effect: "move" | "none" } | null, drop: (e: DragEvent) => void) {
  const depth = useRef(0);
  const [look, setLook] = useState<DropLook | null>(null);
  const handlers = {
    onDragEnter: (e: DragEvent) => {
      const verdict = judge(e);
      if (!verdict) return;
      depth.current += 1;
      setLook(verdict.look);
      e.preventDefault();
    },
    onDragOver: (e: DragEvent) => {
      const verdict = judge(e);
      if (!verdict) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = verdict.effect;
    },
    onDragLeave: (e: DragEvent) => {
      if (!judge(e)) return;
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setLook(null);
    },
    onDrop: (e: DragEvent) => {
      if (!judge(e)) return;
      e.preventDefault();
      depth.current = 0;
      setLook(null);
      collectionDropHandled();
      cancelRecordingDrag();
      drop(e);
    },
  };
  return { look, handlers };
}

/** Says why a Collection cannot go there: the warning style for "Can't move here". */
function tellVerdict(verdict: MoveVerdict): void {
  if (verdict.tone === "warning") toast.warning(verdict.title, { description: verdict.description });
  else toast.info(verdict.title, { description: verdict.description });
}

/** The hosted recording ids of a drag: the whole selection's, else the dragged row's. */
export function draggedCloudIds(payload: RecordingDragPayload): string[] {
  if (payload.selection && payload.selection.hosted.length > 0) return payload.selection.hosted;
  return payload.hosted ? hostedIds(payload.hosted) : [];
}

/** The local recordings of a drag that are not in the cloud yet. */
export function draggedLocalOnly(payload: RecordingDragPayload): { recordingId: string; title: string }[] {
  if (payload.selection?.local.length) return payload.selection.local.filter((l) => !l.hasCloud);
  return payload.local && !payload.hosted ? [payload.local] : [];
}

function HostedCollectionRow({ row, state, callbacks }: { row: { collection: HostedCollection; depth: number }; state: HostedState; callbacks: HostedGroupCallbacks }) {
  const c = row.collection;
  const name = displayName(c);
  const element = useRef<HTMLDivElement>(null);
  const [recordingOver, setRecordingOver] = useState(false);
  const pending = state.pending.has(c.id);
  const movePending = state.movePending.has(c.id);

  const { look, handlers } = useNativeDrop(
    (e) => {
      if (!isCollectionDrag(e.dataTransfer) || !c.canManage) return null;
      const payload = readCollectionPayload(e.dataTransfer);
      if (!payload) return null;
      const verdict = judgeCollectionMove(payload, c, state.collections);
      return { look: { label: verdict.title, description: verdict.ok ? verdict.description : verdict.description }, effect: verdict.ok ? "move" : "none" };
    },
    (e) => {
      const payload = readCollectionPayload(e.dataTransfer);
      if (!payload) return;
      const verdict = judgeCollectionMove(payload, c, state.collections);
      if (!verdict.ok) return tellVerdict(verdict);
      void state.move(payload.collectionId, c.id);
    },
  );

  useEffect(() => {
    const el = element.current;
    if (!el) return;
    return registerDropTarget(el, {
      accepts: (p) => p.hosted !== undefined || p.local !== undefined,
      onHoverChange: (on) => setRecordingOver(on),
      onDrop: async (p) => {
        const ids = draggedCloudIds(p);
        if (ids.length > 0) return state.addCloudRecordings(c, ids);
        for (const local of draggedLocalOnly(p)) await state.sendLocalRecording(c, local.recordingId, local.title);
      },
    });
  }, [c, state]);

  const label = look?.label ?? (recordingOver ? "Drop to add" : null);
  const description = look ? look.description : recordingOver ? `${name} is ready. Drop to add the recording.` : `You can drop a recording here to add it to ${name}.`;
  const manage = c.canManage;
  const favorite = state.favorites.has(c.id);
  return (
    <div
      ref={element}
      data-testid="hosted-collection"
      data-collection-id={c.id}
      aria-description={description}
      draggable={manage && !movePending}
      onDragStart={(e) => startCollectionDrag(e.dataTransfer, { collectionId: c.id, name })}
      onDragEnd={() => endCollectionDrag()}
      {...handlers}
      style={{ paddingLeft: 8 + row.depth * 12 }}
      className={`group flex h-8 items-center gap-2 rounded-[8px] pr-1 hover:bg-[var(--ql-surface-hover)] ${callbacks.selectedId === c.id ? "bg-[var(--ql-surface-hover)]" : ""} ${label ? "outline outline-2 outline-[var(--ql-border-brand,#3b82f6)]" : ""}`}
    >
      <button type="button" title={c.parent ? `Quillory · In ${c.parent.name}` : "Quillory Collection"} aria-current={callbacks.selectedId === c.id ? "page" : undefined} onClick={() => callbacks.onSelect(c)} className="t-body flex min-w-0 flex-1 items-center gap-2 text-left">
        <FolderOpen aria-hidden className="size-3.5 shrink-0" />
        <span className="truncate">{name}</span>
        {label && <span className="t-caption ml-auto shrink-0 text-[var(--ql-fg-brand,#3b82f6)]">{label}</span>}
      </button>
      <button
        type="button"
        aria-label={favorite ? "Remove from favorites" : "Add to favorites"}
        aria-pressed={favorite}
        onClick={() => void state.setFavorite(c, !favorite)}
        className={`${HOVER_BUTTON} ${favorite ? "" : "opacity-0 group-hover:opacity-100 focus-visible:opacity-100"}`}
      >
        <Star aria-hidden className={`size-3.5 ${favorite ? "fill-current text-[var(--ql-fg-warning,#eab308)]" : ""}`} />
      </button>
      <DropdownMenu>
        <DropdownMenuTrigger data-ql-box={`sidebar-collection-actions-${c.id}`} aria-label={`More actions for ${name}`} className={`${HOVER_BUTTON} opacity-0 group-hover:opacity-100 data-[state=open]:opacity-100`}>
          {pending ? <Loader2 aria-hidden className="size-3.5 animate-spin" /> : <MoreHorizontal aria-hidden className="size-3.5" />}
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {manage && <DropdownMenuItem onSelect={() => callbacks.onAction(c, "rename")}>Rename</DropdownMenuItem>}
          <DropdownMenuItem onSelect={() => callbacks.onAction(c, "copy-link")}>Copy link</DropdownMenuItem>
          {manage && <DropdownMenuItem onSelect={() => callbacks.onAction(c, "access")}>Change access</DropdownMenuItem>}
          {manage && <DropdownMenuItem onSelect={() => callbacks.onAction(c, "move")}>Move Collection</DropdownMenuItem>}
          <DropdownMenuItem onSelect={() => callbacks.onAction(c, "open-in-quillory")}>Open in Quillory</DropdownMenuItem>
          {manage && (
            <DropdownMenuItem tall onSelect={() => callbacks.onAction(c, "integrations")}>
              <span className="flex flex-col">
                <span>Integrations</span>
                <span className="t-caption text-[var(--ql-fg-secondary)]">Automate Slack, Notion, or CRM delivery</span>
              </span>
            </DropdownMenuItem>
          )}
          <DropdownMenuItem onSelect={() => callbacks.onAction(c, "send-bot")}>Send bot</DropdownMenuItem>
          {manage && (
            <>
              <DropdownMenuSeparator />
              <DropdownMenuItem data-ql-box="sidebar-delete-collection" variant="destructive" onSelect={() => callbacks.onAction(c, "delete")}>
                Delete Collection
              </DropdownMenuItem>
            </>
          )}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => state.hide(c)}>Remove from sidebar</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

function EntityRow({ entity, onOpen, onIntegrations, onUnpin }: { entity: SmartEntity; onOpen(): void; onIntegrations(): void; onUnpin(): void }) {
  const kindWord = entity.kind === "company" ? "Company" : "Series";
  return (
    <div data-testid="pinned-entity" className="group flex h-8 items-center gap-2 rounded-[8px] pr-1 pl-2 hover:bg-[var(--ql-surface-hover)]">
      <button type="button" title={entity.subtitle ?? kindWord} onClick={onOpen} className="t-body flex min-w-0 flex-1 items-center gap-2 text-left">
        {entity.kind === "company" ? <Building2 aria-hidden className="size-3.5 shrink-0" /> : <Layers aria-hidden className="size-3.5 shrink-0" />}
        <span className="truncate">{entity.name}</span>
      </button>
      <DropdownMenu>
        <DropdownMenuTrigger aria-label={`More actions for ${entity.name}`} className={`${HOVER_BUTTON} opacity-0 group-hover:opacity-100 data-[state=open]:opacity-100`}>
          <MoreHorizontal aria-hidden className="size-3.5" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuItem tall onSelect={onIntegrations}>
            <span className="flex flex-col">
              <span>Integrations</span>
              <span className="t-caption text-[var(--ql-fg-secondary)]">Open the workflow builder for this {entity.kind}</span>
            </span>
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={onUnpin}>Remove from sidebar</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}

function GroupHeader({ title, open, onToggle, onTitle, add }: { title: string; open: boolean; onToggle(): void; onTitle?(): void; add?: ReactNode }) {
  return (
    <div className="group/header flex h-7 items-center gap-1 pr-1 pl-2">
      {onTitle ? (
        <button type="button" onClick={onTitle} className="t-caption min-w-0 flex-1 truncate text-left text-[var(--ql-fg-secondary)] hover:text-[var(--ql-fg-primary)]">
          {title}
        </button>
      ) : (
        <span className="t-caption min-w-0 flex-1 truncate text-[var(--ql-fg-secondary)]">{title}</span>
      )}
      <span className="flex items-center gap-0.5 opacity-0 group-hover/header:opacity-100 focus-within:opacity-100">
        {add}
        <button type="button" aria-label={`${open ? "Collapse" : "Expand"} ${title} Collections`} onClick={onToggle} className={HOVER_BUTTON}>
          {open ? <ChevronDown aria-hidden className="size-3.5" /> : <ChevronRight aria-hidden className="size-3.5" />}
        </button>
      </span>
    </div>
  );
}

function CollectionGroup({ group, state, callbacks }: { group: HostedGroup; state: HostedState; callbacks: HostedGroupCallbacks }) {
  const [open, setOpen] = useState(true);
  const hasAny = state.collections.some((c) => hostedGroupOf(c) === group);
  const pinned = state.pinned.filter((c) => hostedGroupOf(c) === group);
  const addLabel = hasAny ? `Add ${group} Collection` : `Create ${group} Collection`;
  return (
    <div data-testid={`hosted-group-${group}`}>
      <GroupHeader
        title={group}
        open={open}
        onToggle={() => setOpen((o) => !o)}
        onTitle={() => callbacks.onOpenCollectionsTab(GROUP_SCOPE[group])}
        add={
          <button type="button" aria-label={addLabel} title={addLabel} onClick={() => (hasAny ? callbacks.onAddCollections() : callbacks.onCreateHosted(group))} className={HOVER_BUTTON}>
            <Plus aria-hidden className="size-3.5" />
          </button>
        }
      />
      {open &&
        (pinned.length > 0 ? (
          hostedTree(pinned).map((row) => <HostedCollectionRow key={row.collection.id} row={row} state={state} callbacks={callbacks} />)
        ) : (
          // Only a listing that answered can say the group is empty: while it
          // runs, or after it failed, nobody knows.
          state.listing === "listed" && <p className="t-caption px-2 py-1 pl-4 text-[var(--ql-fg-tertiary)]">{hasAny ? "No pinned Collections" : "No Collections"}</p>
        ))}
    </div>
  );
}

export function HostedWorkspaceGroup({ state, callbacks }: { state: HostedState; callbacks: HostedGroupCallbacks }) {
  const [open, setOpen] = useState(true);
  const header = useRef<HTMLDivElement>(null);
  const [recordingOver, setRecordingOver] = useState(false);
  const name = state.workspaceName ?? "Quillory workspace";

  const { look, handlers } = useNativeDrop(
    (e) => {
      if (!isCollectionDrag(e.dataTransfer)) return null;
      const payload = readCollectionPayload(e.dataTransfer);
      if (!payload) return null;
      const verdict = judgeCollectionMove(payload, null, state.collections);
      return { look: { label: verdict.title, description: verdict.ok ? `${name} is ready. Drop to move the Collection to the workspace top level.` : verdict.description }, effect: verdict.ok ? "move" : "none" };
    },
    (e) => {
      const payload = readCollectionPayload(e.dataTransfer);
      if (!payload) return;
      const verdict = judgeCollectionMove(payload, null, state.collections);
      if (!verdict.ok) return tellVerdict(verdict);
      void state.move(payload.collectionId, null);
    },
  );
  useEffect(() => {
    const el = header.current;
    if (!el) return;
    return registerDropTarget(el, {
      accepts: (p) => p.local !== undefined,
      onHoverChange: (on) => setRecordingOver(on),
      onDrop: async (p) => {
        const locals = p.selection?.local.length ? p.selection.local : p.local ? [p.local] : [];
        for (const l of locals) await state.sendLocalRecording(null, l.recordingId, l.title);
      },
    });
  }, [state]);

  const label = look?.label ?? (recordingOver ? "Drop to sync" : null);
  const description = look ? look.description : recordingOver ? `${name} is ready. Drop to sync the recording.` : `You can drop a local recording here to sync it with ${name}.`;
  const companies = state.entities.filter((e) => e.kind === "company").sort((a, b) => a.name.localeCompare(b.name));
  const series = state.entities.filter((e) => e.kind === "series").sort((a, b) => a.name.localeCompare(b.name));
  const entityRows = (list: SmartEntity[]) =>
    list.map((e) => <EntityRow key={`${e.kind}:${e.id}`} entity={e} onOpen={() => callbacks.onOpenEntity(e)} onIntegrations={() => callbacks.onEntityIntegrations(e)} onUnpin={() => state.unpinEntity(e)} />);

  return (
    <div data-testid="hosted-group" className="pt-2">
      <div ref={header} data-testid="hosted-header" aria-description={description} {...handlers} className={`flex items-center rounded-[8px] pr-1 ${label ? "outline outline-2 outline-[var(--ql-border-brand,#3b82f6)]" : ""}`}>
        <button type="button" aria-label={`${open ? "Collapse" : "Expand"} ${name}`} onClick={() => setOpen((o) => !o)} className="t-body flex min-w-0 flex-1 items-center gap-2 rounded-[8px] px-2 py-1 text-left hover:bg-[var(--ql-surface-hover)]">
          <Cloud aria-hidden className="size-3.5 shrink-0" />
          <span className="flex min-w-0 flex-col">
            <span className="truncate">{name}</span>
            {open && <span className="t-caption text-[var(--ql-fg-tertiary)]">{LISTING_SUBTITLE[state.listing]}</span>}
          </span>
          {label && <span className="t-caption ml-auto shrink-0 text-[var(--ql-fg-brand,#3b82f6)]">{label}</span>}
        </button>
      </div>
      {open && (
        <div className="pl-1">
          {state.listing === "loading" && (
            <p role="status" className="t-caption flex items-center gap-1.5 px-2 py-1 text-[var(--ql-fg-tertiary)]">
              <Loader2 aria-hidden className="size-3 animate-spin" />
              Loading Collections…
            </p>
          )}
          {state.error && (
            <p role="alert" className="t-caption px-2 py-1 text-[var(--ql-fg-destructive,#e5484d)]">
              Hosted Collections are unavailable: {state.error}
              <SignInAgainLink failure={state.error} />
            </p>
          )}
          {companies.length > 0 && (
            <>
              <p className="t-caption px-2 pt-1 text-[var(--ql-fg-secondary)]">Companies</p>
              {entityRows(companies)}
            </>
          )}
          {series.length > 0 && (
            <>
              <p className="t-caption px-2 pt-1 text-[var(--ql-fg-secondary)]">Series</p>
              {entityRows(series)}
            </>
          )}
          {HOSTED_GROUPS.map((g) => (
            <CollectionGroup key={g} group={g} state={state} callbacks={callbacks} />
          ))}
        </div>
      )}
    </div>
  );
}
