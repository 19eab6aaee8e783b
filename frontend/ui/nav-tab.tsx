import type { ComponentPropsWithoutRef, CSSProperties, ReactNode } from "react";
import { cn } from "./cn";
import { Tooltip } from "./tooltip";

export interface NavTabProps extends Omit<ComponentPropsWithoutRef<"button">, "children"> {
  icon?: ReactNode;
  leading?: ReactNode;
  label: ReactNode;
  trailing?: ReactNode;
  /** Shown only while the row is hovered. */
  shortcut?: string;
  active?: boolean;
  tooltip?: string;
}

/** A navigation row; the height can be overridden with --nav-tab-h. */
export function NavTab({ icon, leading, label, trailing, shortcut, active = false, tooltip, className, style, type = "button", ...props }: NavTabProps) {
  const row = (
    <button
      type={type}
      data-active={active || undefined}
      aria-current={active ? "page" : undefined}
      style={{ height: "var(--nav-tab-h, 30px)", ...style } as CSSProperties}
      className={cn(
        "group t-body flex w-full items-center gap-2 rounded-[8px] px-2 text-left hover:bg-[var(--ql-surface-hover)]",
        active && "bg-[var(--sidebar-accent)] text-[var(--sidebar-accent-foreground)]",
        className,
      )}
      {...props}
    >
      {icon}
      {leading}
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {trailing}
      {shortcut && <kbd className="t-caption hidden text-[var(--ql-fg-tertiary)] group-hover:inline">{shortcut}</kbd>}
    </button>
  );
  if (!tooltip) return row;
  return (
    <Tooltip label={tooltip} side="top" delay={500}>
      {row}
    </Tooltip>
  );
}
