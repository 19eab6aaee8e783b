// What the dashboard hands to the workspace browser: the entity or
// Collection to open next, an action on a Collection asked for from the
// sidebar, a create request, and the Collection the browser has open (the
// sidebar marks it). Each request carries a fresh id and is cleared once the
// browser reports it handled, so a re-render never repeats it.

import { useCallback, useMemo, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import type { WorkspaceNavigation } from "../library/search/search-palette";
import type { NavigationTarget, QuilloryWorkspaceProps } from "../workspace/quillory-workspace";
import type { Section } from "./dashboard-state";

/** The cloud's workflow builder, scoped to a company or series of the sidebar. */
export function openWorkflowBuilder(e: { kind: string; id: string; name: string }): void {
  const query = `source=recorder&scopeKind=${encodeURIComponent(e.kind)}&scopeId=${encodeURIComponent(e.id)}&scopeName=${encodeURIComponent(e.name)}`;
  void webAppBase()
    .then((base) => invoke("open_url", { url: joinUrl(base, `/workflows/v2/new?${query}`) }))
    .catch((error) => toast.error("Could not open integrations", { description: errorText(error) }));
}

export function inviteTeam(): void {
  void webAppBase()
    .then((base) => invoke("open_url", { url: joinUrl(base, "/settings/org/members/invite") }))
    .catch((error) => console.error("Failed to open team invites:", error));
}

export function workspaceSectionFor(kind: string): Section {
  return ({ person: "people", company: "companies", folder: "collections", series: "series" } as Record<string, Section>)[kind] ?? "recordings";
}

const KINDS = new Set(["recording", "folder", "person", "series", "company"]);

/** A search result as a target the browser opens; unknown kinds open as a recording. */
export function asNavigationTarget(r: WorkspaceNavigation): NavigationTarget {
  const kind = (KINDS.has(r.kind) ? r.kind : "recording") as NavigationTarget["kind"];
  return { requestId: r.requestId || crypto.randomUUID(), kind, id: r.id, title: r.title, ...(r.cloudId ? { cloudId: r.cloudId } : {}), ...(r.publicId ? { publicId: r.publicId } : {}) };
}

export function useWorkspaceRequests() {
  const [target, setTarget] = useState<NavigationTarget | null>(null);
  const [action, setAction] = useState<{ collectionId: string; action: string; requestId: string } | null>(null);
  const [create, setCreate] = useState<{ name: string } | null>(null);
  const [add, setAdd] = useState(false);
  const [activeCollectionId, setActiveCollectionId] = useState<string | null>(null);

  const clear = useCallback(() => {
    setTarget(null);
    setAction(null);
    setCreate(null);
    setAdd(false);
  }, []);
  const props: Partial<QuilloryWorkspaceProps> = useMemo(
    () => ({
      navigationTarget: target,
      onNavigationTargetHandled: (id: string) => setTarget((t) => (t?.requestId === id ? null : t)),
      collectionAction: action,
      onCollectionActionHandled: (id: string) => setAction((a) => (a?.requestId === id ? null : a)),
      createCollectionRequested: create !== null,
      createCollectionName: create?.name ?? "",
      onCreateCollectionRequestHandled: () => setCreate(null),
      addCollectionRequested: add,
      onAddCollectionRequestHandled: () => setAdd(false),
      onActiveCollectionChange: setActiveCollectionId,
    }),
    [target, action, create, add],
  );
  return {
    props,
    activeCollectionId,
    clear,
    open: (t: NavigationTarget) => setTarget(t),
    act: (collectionId: string, name: string) => setAction({ collectionId, action: name, requestId: `${collectionId}:${name}:${crypto.randomUUID()}` }),
    create: (name: string) => setCreate({ name }),
    add: () => setAdd(true),
  };
}
