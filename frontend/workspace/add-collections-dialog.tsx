// The Collections dialog's "Add" side: every Collection of the workspace
// with a switch that puts it in the sidebar or takes it out, found by name
// or parent name.

import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import { Switch } from "../ui/switch";
import { displayName, normalPermission, type HostedCollection } from "./hosted-collections";

const SHORT_ACCESS = { private: "Personal", shared: "Shared", public: "Workspace" } as const;

export function matchingCollections(all: readonly HostedCollection[], search: string): HostedCollection[] {
  const q = search.trim().toLowerCase();
  return q ? all.filter((c) => displayName(c).toLowerCase().includes(q) || (c.parent?.name ?? "").toLowerCase().includes(q)) : [...all];
}

export function AddCollectionsDialog({
  open,
  all,
  sidebarIds,
  refreshing,
  onClose,
  onRefresh,
  onSidebar,
}: {
  open: boolean;
  all: readonly HostedCollection[];
  sidebarIds: ReadonlySet<string>;
  refreshing: boolean;
  onClose(): void;
  onRefresh(): void;
  onSidebar(id: string, visible: boolean): void;
}) {
  const [search, setSearch] = useState("");
  useEffect(() => {
    if (open) setSearch("");
  }, [open]);
  if (!open) return null;
  const rows = matchingCollections(all, search);
  return (
    <Dialog.Root open onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[480px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">Collections</Dialog.Title>
          <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">Put an existing Collection in the sidebar</Dialog.Description>
          <input aria-label="Search Collections" placeholder="Search Collections" value={search} onChange={(e) => setSearch(e.target.value)} className="t-body rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1" />
          <ul className="min-h-0 overflow-y-auto">
            {rows.length === 0 && <li className="t-body p-2 text-[var(--ql-fg-secondary)]">{search.trim() ? `No Collections match “${search.trim()}”` : "No Collections in this workspace yet"}</li>}
            {rows.map((c) => (
              <li key={c.id} className="flex items-center gap-2 rounded-[8px] p-2 hover:bg-[var(--ql-surface-hover)]">
                <span className="min-w-0 flex-1">
                  <span className="t-body-strong block truncate">{displayName(c)}</span>
                  <span className="t-caption text-[var(--ql-fg-secondary)]">
                    {SHORT_ACCESS[normalPermission(c.permission)]}
                    {c.parent ? ` · In ${c.parent.name}` : ""}
                  </span>
                </span>
                <Switch checked={sidebarIds.has(c.id)} aria-label={sidebarIds.has(c.id) ? `Remove ${displayName(c)} from sidebar` : `Add ${displayName(c)} to sidebar`} onCheckedChange={(v) => onSidebar(c.id, v)} />
              </li>
            ))}
          </ul>
          <div className="flex justify-end gap-2">
            <button type="button" aria-label="Refresh Collections" disabled={refreshing} onClick={onRefresh} className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)] disabled:opacity-40">
              Refresh
            </button>
            <button type="button" onClick={onClose} className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)]">
              Cancel
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
