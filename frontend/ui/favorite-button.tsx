import { Star } from "lucide-react";

export function FavoriteButton({ favorited, onToggle, label }: { favorited: boolean; onToggle(): void; label?: string }) {
  return (
    <button
      type="button"
      data-slot="favorite-button"
      aria-pressed={favorited}
      aria-label={label ?? (favorited ? "Remove from favorites" : "Add to favorites")}
      onClick={onToggle}
      className="inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]"
    >
      <Star
        className="size-3.5"
        strokeWidth={1.5}
        fill={favorited ? "var(--fg-favorite, #f1c106)" : "none"}
        color={favorited ? "var(--fg-favorite, #f1c106)" : "currentColor"}
      />
    </button>
  );
}
