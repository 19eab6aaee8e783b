// The strip at the top of a recording's page: back to the list, the upload
// menu, unarchive, the favourite star, why the recording was made, the
// "More actions" menu (split, merge, archive, delete) and the AI chat when
// its sidebar is closed.

import { Archive, ArchiveRestore, ChevronLeft, Info, MessageSquare, Mic, MoreHorizontal, Star, Trash2, Video } from "lucide-react";
import type { ReactNode } from "react";
import type { LocalRecording } from "../library/recordings/recording-model";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";

export function DetailHeader({
  recording,
  live,
  screen,
  favorite,
  showTrigger,
  playerSeconds,
  splitMerge,
  chatHidden,
  uploadMenu,
  openedFromArchive,
  onBack,
  onUnarchive,
  onToggleFavorite,
  onOpenTrigger,
  onSplit,
  onArchive,
  onDelete,
  onOpenChat,
  onOpenSettings,
}: {
  recording: LocalRecording;
  live: boolean;
  screen: boolean;
  favorite: boolean;
  showTrigger: boolean;
  /** Where the player stands: a split happens there. */
  playerSeconds: number;
  splitMerge: { searching: boolean; findMerge(): Promise<unknown> };
  /** The AI chat's sidebar is closed: the strip offers to open it. */
  chatHidden: boolean;
  uploadMenu: ReactNode;
  openedFromArchive?: boolean;
  onBack(): void;
  onUnarchive(): void;
  onToggleFavorite(): void;
  onOpenTrigger(): void;
  onSplit(seconds: number): void;
  onArchive(): void;
  onDelete(): void;
  onOpenChat(): void;
  onOpenSettings(tab: string): void;
}) {
  const snippet = recording.kind === "snippet";
  return (
        <header data-drag-region className="sticky top-0 z-10 flex items-center gap-2 bg-[var(--background)] px-4 pt-11 pb-2">
          <Tooltip label="Back">
            <button type="button" aria-label={openedFromArchive ? "Back to archive" : "Back to recordings"} onClick={onBack} className="inline-flex h-8 items-center gap-1 rounded-full px-2 hover:bg-[var(--ql-surface-hover)]">
              <ChevronLeft aria-hidden className="size-4" />
              {openedFromArchive ? <Archive aria-hidden className="size-3.5" /> : snippet ? <Mic aria-hidden className="size-3.5" /> : <Video aria-hidden className="size-3.5" />}
            </button>
          </Tooltip>
          <div className="flex-1" />
          {uploadMenu}
          {recording.is_archived && (
            <Tooltip label="Unarchive">
              <button type="button" aria-label="Unarchive" onClick={onUnarchive} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <ArchiveRestore aria-hidden className="size-4" />
              </button>
            </Tooltip>
          )}
          <Tooltip label={favorite ? "Remove from favorites" : "Add to favorites"}>
            <button type="button" aria-label={favorite ? "Remove from favorites" : "Add to favorites"} aria-pressed={favorite} onClick={onToggleFavorite} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <Star aria-hidden className={`size-4 ${favorite ? "fill-current" : ""}`} />
            </button>
          </Tooltip>
          {showTrigger && (
            <Tooltip label={snippet ? "Why this snippet?" : "Why this recording?"}>
              <button type="button" aria-label={snippet ? "Why this snippet?" : "Why this recording?"} onClick={onOpenTrigger} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <Info aria-hidden className="size-4" />
              </button>
            </Tooltip>
          )}
          {!live && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <button type="button" aria-label="More actions" title="More" className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                  <MoreHorizontal aria-hidden className="size-4" />
                </button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {snippet && (
                  <>
                    <DropdownMenuItem onSelect={() => onOpenSettings("dictation")}>Snippet settings</DropdownMenuItem>
                    <DropdownMenuSeparator />
                  </>
                )}
                {!snippet && !screen && (
                  <>
                    <DropdownMenuItem tall disabled={playerSeconds <= 0} onSelect={() => onSplit(playerSeconds)}>
                      <span className="flex flex-col">
                        <span>Split here</span>
                        <span className="t-caption text-[var(--ql-fg-secondary)]">{playerSeconds > 0 ? `At ${Math.floor(playerSeconds / 60)}:${String(Math.floor(playerSeconds % 60)).padStart(2, "0")}` : "Scrub playback to a split point first"}</span>
                      </span>
                    </DropdownMenuItem>
                    <DropdownMenuItem tall disabled={splitMerge.searching} onSelect={() => void splitMerge.findMerge()}>
                      <span className="flex flex-col">
                        <span>Merge with next recording</span>
                        <span className="t-caption text-[var(--ql-fg-secondary)]">Same folder, chronological. Both get archived.</span>
                      </span>
                    </DropdownMenuItem>
                    <DropdownMenuItem onSelect={onArchive}>Archive (hide from list)</DropdownMenuItem>
                  </>
                )}
                <DropdownMenuItem variant="destructive" onSelect={onDelete}>
                  <Trash2 aria-hidden className="size-4" /> Delete recording
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          )}
          {chatHidden && (
            <>
              <span aria-hidden className="mx-1 h-5 w-px bg-[var(--ql-border-subtle)]" />
              <button type="button" onClick={onOpenChat} className="t-label inline-flex h-8 items-center gap-1.5 rounded-full px-2.5 hover:bg-[var(--ql-surface-hover)]">
                <MessageSquare aria-hidden className="size-4" /> Open AI chat
              </button>
            </>
          )}
        </header>
  );
}
