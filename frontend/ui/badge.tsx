import { Slot } from "@radix-ui/react-slot";
import type { HTMLAttributes } from "react";
import { cn } from "./cn";

export type BadgeVariant = "neutral" | "outline" | "brand" | "destructive" | "success" | "warn" | "plain" | "default" | "secondary";

const LOOK: Record<BadgeVariant, string> = {
  neutral: "bg-[var(--ql-surface-hover)] text-[var(--ql-fg-secondary)]",
  outline: "border border-[var(--ql-border-strong)] text-[var(--ql-fg-secondary)]",
  brand: "bg-[var(--ql-surface-brand-soft)] text-[var(--ql-fg-brand)]",
  destructive: "bg-[var(--ql-surface-destructive)] text-[var(--ql-fg-destructive)]",
  success: "bg-[var(--ql-status-success-soft)] text-[var(--ql-status-success)]",
  warn: "bg-[var(--ql-status-paused-soft)] text-[var(--ql-fg-warning)]",
  plain: "text-[var(--ql-fg-secondary)]",
  default: "bg-[var(--primary)] text-[var(--primary-foreground)]",
  secondary: "bg-[var(--secondary)] text-[var(--secondary-foreground)]",
};

/** An inline label 18 pixels high; `asChild` lends its look to the child. */
export function Badge({ variant = "neutral", asChild = false, className, ...rest }: HTMLAttributes<HTMLSpanElement> & { variant?: BadgeVariant; asChild?: boolean }) {
  const Comp = asChild ? Slot : "span";
  return (
    <Comp
      data-variant={variant}
      className={cn("t-meta inline-flex h-[18px] items-center rounded-full px-1.5", LOOK[variant], className)}
      {...rest}
    />
  );
}
