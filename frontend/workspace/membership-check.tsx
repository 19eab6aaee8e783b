// The "Add to Collection" submenu of a recording's menu. A Collection whose
// member list is only partly known may already hold the recording: opening
// the submenu asks the service about each such Collection (one narrowed
// query per missing part), and choosing one asks again first, so that a
// recording is never added twice and a Collection that cannot be checked
// is never assumed free. What was learnt is forgotten as soon as the
// entry's parts or any Collection's member list change.

import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenuItem, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger } from "../ui/dropdown-menu";
import { accessLabel, asMembership, displayName, type HostedCollection } from "./hosted-collections";

export type CheckState = "checking" | "member" | "available" | "error";


const holds = (c: HostedCollection, id: string) => !!c.recordings?.some((m) => m.recordingId === id || m.recordingPublicId === id);

/** The entry's ids the Collection's own list does not show. */
export function missingIds(c: HostedCollection, ids: readonly string[]): string[] {
  return ids.filter((id) => !holds(c, id));
}

/** Whether the Collection holds every one of the ids, asking the service about those its list lacks. */
export async function checkMembership(c: HostedCollection, ids: readonly string[]): Promise<boolean> {
  const context = workspaceContext();
  const found = await Promise.all(
    missingIds(c, ids).map(async (recordingId) => {
      const reply = await invoke("list_quillory_folder_recordings", { request: { context, folderId: c.id, recordingId, page: 1, pageSize: 1 } });
      if (reply?.authenticated !== true) throw new Error("Sign in to check this Collection");
      if (typeof reply.folderId === "string" && reply.folderId && reply.folderId !== c.id) throw new Error("Quillory returned a different Collection");
      const listed = Array.isArray(reply.recordings) ? reply.recordings.map(asMembership) : [];
      return listed.some((m) => m !== null && (m.recordingId === recordingId || m.recordingPublicId === recordingId));
    }),
  );
  return found.every(Boolean);
}

/** The Collections the submenu offers: manageable ones that do not hold all of the ids and are not known to. */
export function offeredCollections(all: readonly HostedCollection[], ids: readonly string[], checks: ReadonlyMap<string, CheckState>): HostedCollection[] {
  return all.filter((c) => c.canManage && missingIds(c, ids).length > 0 && checks.get(c.id) !== "member");
}

export function rowSubtitle(c: HostedCollection, state: CheckState | undefined): string {
  if (state === "checking") return "Checking membership…";
  if (state === "error") return "Select to check again";
  return c.parent ? `In ${c.parent.name}` : accessLabel(c);
}

export interface AddToCollectionMenuProps {
  collections: readonly HostedCollection[];
  /** The entry's cloud recording ids. */
  ids: readonly string[];
  title: string;
  onAdd(c: HostedCollection): Promise<void>;
}

export function AddToCollectionMenu({ collections, ids, title, onAdd }: AddToCollectionMenuProps) {
  const [checks, setChecks] = useState<ReadonlyMap<string, CheckState>>(new Map());
  // Every membership list and the entry's ids: a change of either forgets the checks.
  const basis = useMemo(() => [ids.join(","), ...collections.map((c) => `${c.id}:${c.recordingMembershipsComplete ? 1 : 0}:${(c.recordings ?? []).map((m) => m.recordingId).join(",")}`)].join("|"), [collections, ids]);
  const epoch = useRef(0);
  useEffect(() => {
    epoch.current += 1;
    setChecks(new Map());
  }, [basis]);
  const set = (id: string, state: CheckState) => setChecks((m) => new Map([...m, [id, state]]));

  const check = async (c: HostedCollection): Promise<CheckState> => {
    const mine = epoch.current;
    set(c.id, "checking");
    let state: CheckState;
    try {
      state = (await checkMembership(c, ids)) ? "member" : "available";
    } catch {
      state = "error";
    }
    if (mine === epoch.current) set(c.id, state);
    return state;
  };

  const offered = offeredCollections(collections, ids, checks);
  const onOpen = (open: boolean) => {
    if (!open) return;
    for (const c of offered) if (!c.recordingMembershipsComplete && !checks.has(c.id)) void check(c);
  };
  const choose = async (c: HostedCollection) => {
    try {
      // A complete member list already answered the question.
      const state = c.recordingMembershipsComplete ? "available" : await check(c);
      if (state === "member") return void toast.info("Already in Collection", { description: `${title || "This recording"} is already in ${displayName(c)}.` });
      if (state === "error") throw new Error(`Could not verify membership in ${displayName(c)}`);
      await onAdd(c);
    } catch (e) {
      toast.error("Could not add to Collection", { description: errorText(e) });
    }
  };

  if (offered.length === 0) return null;
  return (
    <DropdownMenuSub onOpenChange={onOpen}>
      <DropdownMenuSubTrigger>Add to Collection</DropdownMenuSubTrigger>
      <DropdownMenuSubContent>
        {offered.map((c) => {
          const state = checks.get(c.id);
          return (
            <DropdownMenuItem key={c.id} tall disabled={state === "checking"} onSelect={() => void choose(c)}>
              <span className="flex min-w-0 flex-col">
                <span className="truncate">{displayName(c)}</span>
                <span className="t-caption text-[var(--ql-fg-tertiary)]">{rowSubtitle(c, state)}</span>
              </span>
            </DropdownMenuItem>
          );
        })}
      </DropdownMenuSubContent>
    </DropdownMenuSub>
  );
}
