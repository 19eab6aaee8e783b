import * as RadixPopover from "@radix-ui/react-popover";
import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { cn } from "./cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from "./dropdown-menu";
import { FavoriteButton } from "./favorite-button";

/** Hover time before a row's preview card opens. */
export const PREVIEW_DELAY_MS = 100;

export interface SidebarListItemProps {
  title: string;
  icon?: ReactNode;
  active?: boolean;
  onSelect?(): void;
  favorited?: boolean;
  onToggleFavorite?(): void;
  /** Items of the default "More actions" menu. */
  actions?: ReactNode;
  /** A view-supplied menu shown in place of "More actions". */
  menu?: ReactNode;
  preview?: ReactNode;
}

/**
 * A navigation row whose favourite toggle and actions appear on hover, and
 * stay while its menu is open, so the pointer can reach them.
 */
export function SidebarListItem({ title, icon, active = false, onSelect, favorited = false, onToggleFavorite, actions, menu, preview }: SidebarListItemProps) {
  const [hovered, setHovered] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clearTimer, []);
  const revealed = hovered || menuOpen;

  const row = (
    <div
      data-revealed={revealed || undefined}
      data-active={active || undefined}
      onPointerEnter={() => {
        setHovered(true);
        if (preview) {
          clearTimer();
          timer.current = setTimeout(() => setPreviewOpen(true), PREVIEW_DELAY_MS);
        }
      }}
      onPointerLeave={() => {
        setHovered(false);
        clearTimer();
        setPreviewOpen(false);
      }}
      className={cn("group flex h-[30px] items-center gap-2 rounded-[8px] px-2 hover:bg-[var(--ql-surface-hover)]", active && "bg-[var(--sidebar-accent)]")}
    >
      <button type="button" onClick={onSelect} className="t-body flex min-w-0 flex-1 items-center gap-2 text-left">
        {icon}
        <span className="truncate">{title}</span>
      </button>
      {revealed && (
        <span className="flex items-center gap-0.5">
          {onToggleFavorite && <FavoriteButton favorited={favorited} onToggle={onToggleFavorite} />}
          {menu ?? (
            <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
              <DropdownMenuTrigger aria-label="More actions" className="inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]">
                <MoreHorizontal aria-hidden className="size-3.5" />
              </DropdownMenuTrigger>
              <DropdownMenuContent align="start">{actions}</DropdownMenuContent>
            </DropdownMenu>
          )}
        </span>
      )}
    </div>
  );
  if (!preview) return row;
  return (
    <RadixPopover.Root open={previewOpen}>
      <RadixPopover.Anchor asChild>{row}</RadixPopover.Anchor>
      <RadixPopover.Portal>
        <RadixPopover.Content side="right" sideOffset={8} onOpenAutoFocus={(e) => e.preventDefault()} className="z-50 rounded-[12px] bg-[var(--ql-surface-menu)] p-3 shadow-[var(--ql-shadow-float)]">
          {preview}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}
