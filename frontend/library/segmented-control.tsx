import type { ReactNode } from "react";
import { cn } from "../ui/cn";

export interface SegmentedItem<T extends string> {
  value: T;
  label: ReactNode;
  icon?: ReactNode;
  ariaLabel?: string;
  labelOnlyWhenActive?: boolean;
}

export function SegmentedControl<const T extends string>({
  items,
  value,
  onValueChange,
  variant = "switcher",
  size = 32,
  fill = false,
  round = true,
  ariaLabel,
  disabled = false,
}: {
  items: readonly SegmentedItem<T>[];
  value: T;
  onValueChange(value: T): void;
  variant?: "switcher" | "pill";
  size?: 28 | 32 | 36;
  fill?: boolean;
  round?: boolean;
  ariaLabel?: string;
  disabled?: boolean;
}) {
  return (
    <div
      role="tablist"
      aria-label={ariaLabel}
      className={cn(
        "inline-flex items-center gap-0.5",
        variant === "switcher" && "bg-[var(--ql-surface-hover)] p-0.5",
        variant === "switcher" && (round ? "rounded-full" : "rounded-[10px]"),
        fill && "flex w-full",
      )}
      style={{ height: size }}
    >
      {items.map((item) => {
        const active = item.value === value;
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={active}
            aria-label={item.ariaLabel}
            disabled={disabled}
            onClick={() => onValueChange(item.value)}
            className={cn(
              "t-label inline-flex h-full items-center justify-center gap-1 px-3 disabled:opacity-50",
              fill && "flex-1",
              round ? "rounded-full" : "rounded-[8px]",
              active ? "bg-[var(--ql-surface-menu)] text-[var(--ql-fg-primary)] shadow-sm" : "text-[var(--ql-fg-secondary)]",
            )}
          >
            {item.icon}
            {(!item.labelOnlyWhenActive || active) && item.label}
          </button>
        );
      })}
    </div>
  );
}
