import type { ComponentPropsWithoutRef } from "react";
import { cn } from "./cn";

/** A row of icon buttons on the hover surface, pill-shaped or field-shaped. */
export function IconButtonGroup({ shape = "pill", className, ...props }: ComponentPropsWithoutRef<"div"> & { shape?: "pill" | "field" }) {
  return (
    <div
      role="group"
      data-slot="icon-button-group"
      data-shape={shape}
      className={cn("inline-flex items-center gap-0.5 bg-[var(--ql-surface-hover)] p-0.5", shape === "pill" ? "rounded-full" : "rounded-[8px]", className)}
      {...props}
    />
  );
}
