// The Collection row of a recording's page: the local Collection that holds
// the recording (its folder's path on hover) and the row's menu: show the
// file in the file manager, copy its path, move the recording to another
// Collection or back to the main recordings folder.

import { Check } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { emit, errorText, invoke } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";

type Alive = { readonly current: boolean };

export interface CollectionFolder {
  id: string;
  name: string;
  folderName: string;
}

/** The local Collections and the recordings root, read for each recording the page shows. */
export function useCollections(id: string, alive: Alive) {
  const [folders, setFolders] = useState<CollectionFolder[]>([]);
  const [storageRoot, setStorageRoot] = useState<string | null>(null);
  const loadFolders = useCallback(async () => {
    const v = await invoke("list_recording_folders");
    if (!alive.current || !Array.isArray(v)) return;
    setFolders(
      v.flatMap((f) => {
        if (!f || typeof f !== "object") return [];
        if (typeof f.id !== "string") return [];
        const folderName = typeof f.folderName === "string" ? f.folderName : "";
        return [{ id: f.id, name: typeof f.name === "string" ? f.name : folderName, folderName }];
      }),
    );
  }, [alive]);
  useEffect(() => {
    loadFolders().catch(() => {});
    invoke("get_storage_preferences")
      .then((p) => {
        const root = typeof p?.storageRoot === "string" && p.storageRoot ? p.storageRoot : typeof p?.defaultRoot === "string" ? p.defaultRoot : null;
        if (alive.current) setStorageRoot(root);
      })
      .catch((error) => console.error("Failed to load storage preferences", error));
  }, [id, alive, loadFolders]);
  return { folders, storageRoot, loadFolders };
}

export function CollectionMenu({
  recording,
  live,
  collections,
  alive,
  onRecordingUpdate,
  update,
  onShowFile,
}: {
  recording: LocalRecording;
  live: boolean;
  collections: ReturnType<typeof useCollections>;
  alive: Alive;
  onRecordingUpdate(recording: LocalRecording): void;
  /** Patches the page's record (and its row's raw fields) without asking the core. */
  update(patch: Partial<LocalRecording>, raw: Record<string, unknown>): void;
  onShowFile(): void;
}) {
  const recordingId = recording.id;
  const { folders, storageRoot, loadFolders } = collections;
  const copyFilePath = async () => {
    try {
      const path = await invoke("get_recording_primary_media_path", { recordingId });
      if (typeof path !== "string" || !path) {
        toast.error("No recording file found for this recording");
        return;
      }
      await writeClipboardText(path);
      toast.success("Recording file path copied");
    } catch (e) {
      toast.error("Failed to copy recording file path", { description: errorText(e) });
    }
  };

  const [folderQuery, setFolderQuery] = useState("");
  const [foldersLoading, setFoldersLoading] = useState(false);
  const moving = useRef(false);
  const [movingNow, setMovingNow] = useState(false);
  const openCollectionMenu = (open: boolean) => {
    if (!open) return;
    setFolderQuery("");
    setFoldersLoading(true);
    loadFolders()
      .catch((e) => toast.error("Failed to load folders", { description: errorText(e) }))
      .finally(() => alive.current && setFoldersLoading(false));
  };
  const moveTo = (folderId: string | null) => {
    if (live || moving.current || folderId === (recording.folder_id ?? null)) return;
    moving.current = true;
    setMovingNow(true);
    const name = folderId ? folders.find((f) => f.id === folderId)?.name ?? "folder" : null;
    invoke("move_recording_to_folder", { recordingId, folderId })
      .then((v) => {
        const row = asLocalRecording(v);
        if (row) onRecordingUpdate(row);
        else update({ folder_id: folderId }, { folder_id: folderId });
        emit("recording-folder-changed", { recordingId, folderId }).catch(() => {});
        toast.success("Recording moved", { description: name ? `Moved to ${name}.` : "Moved back to the main recordings folder." });
      })
      .catch((e) => toast.error("Failed to move recording", { description: errorText(e) }))
      .finally(() => {
        moving.current = false;
        if (alive.current) setMovingNow(false);
      });
  };

  const folder = recording.folder_id ? folders.find((f) => f.id === recording.folder_id) : null;
  const folderName = !recording.folder_id ? "Recordings" : folder ? folder.name : "Current Collection";
  const folderPath = (() => {
    const root = storageRoot?.replace(/\/+$/, "") ?? null;
    if (!recording.folder_id) return root ?? "";
    if (folder) return root ? `${root}/${folder.folderName}` : folder.folderName;
    return root ?? "";
  })();

  return (
        <DropdownMenu onOpenChange={openCollectionMenu}>
          <DropdownMenuTrigger asChild>
            <button type="button" title={folderPath} className="rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]">
              {folderName}
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            <DropdownMenuLabel>{folderName}</DropdownMenuLabel>
            <DropdownMenuItem onSelect={onShowFile}>Show in file manager</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => void copyFilePath()}>Copy File Path</DropdownMenuItem>
            <DropdownMenuSub>
              <DropdownMenuSubTrigger disabled={foldersLoading || movingNow}>Move to Collection</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                <input
                  aria-label="Search collections"
                  placeholder="Search"
                  value={folderQuery}
                  onChange={(e) => setFolderQuery(e.target.value)}
                  onKeyDown={(e) => e.stopPropagation()}
                  className="t-body-sm mb-1 h-7 w-full rounded-[6px] border border-[var(--ql-border-subtle)] bg-transparent px-2"
                />
                {foldersLoading ? (
                  <DropdownMenuLabel>Loading folders...</DropdownMenuLabel>
                ) : (
                  folders
                    .filter((f) => f.name.toLowerCase().includes(folderQuery.trim().toLowerCase()))
                    .map((f) => (
                      <DropdownMenuItem key={f.id} disabled={f.id === recording.folder_id} onSelect={() => moveTo(f.id)}>
                        {f.id === recording.folder_id ? <Check aria-hidden className="size-3.5" /> : <span className="w-3.5" />}
                        {f.name}
                      </DropdownMenuItem>
                    ))
                )}
              </DropdownMenuSubContent>
            </DropdownMenuSub>
            {recording.folder_id && (
              <DropdownMenuItem variant="destructive" onSelect={() => moveTo(null)}>
                Remove from Collection
              </DropdownMenuItem>
            )}
          </DropdownMenuContent>
        </DropdownMenu>
  );
}
