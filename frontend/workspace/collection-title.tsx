// An open Collection's title in the browser's header. A manager clicks it
// to rename the Collection in place: Enter or leaving the field saves,
// Escape gives the old name back. A blank or unchanged name saves nothing,
// and the field stays while the service answers, so that a second Enter or
// the blur that follows the first cannot rename twice.

import { useRef, useState } from "react";
import { focusOnMount } from "../ui/focus-on-mount";
import { renameCollection } from "./collection-dialogs";
import { displayName, type HostedCollection } from "./hosted-collections";

export function CollectionTitle({ collection, onRenamed }: { collection: HostedCollection; onRenamed(c: HostedCollection): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const busy = useRef(false);
  const title = displayName(collection);
  if (!collection.canManage) return <h1 className="t-title-lg min-w-0 truncate">{title}</h1>;
  if (draft === null)
    return (
      <h1 className="t-title-lg min-w-0 truncate">
        <button type="button" data-ql-box="collection-title" title="Rename Collection" onClick={() => setDraft(collection.name ?? "")} className="max-w-full truncate rounded-[6px] px-1 text-left hover:bg-[var(--ql-surface-hover)]">
          {title}
        </button>
      </h1>
    );
  const save = async () => {
    if (busy.current) return;
    const name = (draft ?? "").trim();
    if (!name || name === collection.name) return setDraft(null);
    busy.current = true;
    try {
      onRenamed(await renameCollection(collection, name));
      setDraft(null);
    } catch {
      // renameCollection showed the failure; the field keeps the typed name to try again.
    } finally {
      busy.current = false;
    }
  };
  return (
    <input
      aria-label="Collection name"
      ref={focusOnMount}
      value={draft}
      onFocus={(e) => e.target.select()}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => void save()}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          void save();
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          setDraft(null);
        }
      }}
      className="t-title-lg min-w-0 flex-1 rounded-[6px] border border-[var(--ql-border-subtle)] bg-transparent px-1"
    />
  );
}
