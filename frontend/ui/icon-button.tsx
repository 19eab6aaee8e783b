import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { cn } from "./cn";
import { Tooltip } from "./tooltip";

export type IconButtonSize = 24 | 28 | 32 | 36;

export const ICON_SIZE: Readonly<Record<IconButtonSize, number>> = { 24: 14, 28: 16, 32: 16, 36: 18 };

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  size?: IconButtonSize;
  variant?: "ghost" | "filled" | "outline" | "primary";
  tone?: "primary" | "secondary" | "destructive";
  shape?: "round" | "default";
  tooltip?: ReactNode;
  shortcut?: string;
  tooltipSide?: "top" | "bottom" | "left" | "right";
  tooltipAlign?: "start" | "center" | "end";
  tooltipDelay?: number;
}

const VARIANT: Record<NonNullable<IconButtonProps["variant"]>, string> = {
  ghost: "bg-transparent hover:bg-[var(--ql-surface-hover)]",
  filled: "bg-[var(--ql-surface-hover)] hover:bg-[var(--ql-surface-hover-strong)]",
  outline: "border border-[var(--ql-border-strong)] hover:bg-[var(--ql-surface-hover)]",
  primary: "bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)] hover:bg-[var(--ql-surface-brand-hover)]",
};

const TONE: Record<NonNullable<IconButtonProps["tone"]>, string> = {
  primary: "text-[var(--ql-fg-primary)]",
  secondary: "text-[var(--ql-fg-secondary)]",
  destructive: "text-[var(--ql-fg-destructive)]",
};

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { size = 24, variant = "ghost", tone = "primary", shape = "round", tooltip, shortcut, tooltipSide = "top", tooltipAlign, tooltipDelay, type = "button", className, style, ...rest },
  ref,
) {
  const button = (
    <button
      ref={ref}
      type={type}
      data-size={size}
      style={{ width: size, height: size, ...style }}
      className={cn(
        "inline-flex shrink-0 items-center justify-center transition-colors disabled:pointer-events-none disabled:opacity-40",
        shape === "round" ? "rounded-full" : "rounded-[8px]",
        variant !== "primary" && TONE[tone],
        VARIANT[variant],
        className,
      )}
      {...rest}
    />
  );
  if (!tooltip) return button;
  return (
    <Tooltip label={tooltip} shortcut={shortcut} side={tooltipSide} align={tooltipAlign} delay={tooltipDelay}>
      {button}
    </Tooltip>
  );
});
