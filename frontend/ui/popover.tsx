import * as RadixPopover from "@radix-ui/react-popover";
import type { ComponentPropsWithoutRef } from "react";
import { cn } from "./cn";

export function Popover(props: ComponentPropsWithoutRef<typeof RadixPopover.Root>) {
  return <RadixPopover.Root data-slot="popover" {...props} />;
}

export function PopoverTrigger(props: ComponentPropsWithoutRef<typeof RadixPopover.Trigger>) {
  return <RadixPopover.Trigger data-slot="popover-trigger" {...props} />;
}

/** Centred on its trigger, 4 pixels away, 18rem wide unless the view says otherwise. */
export function PopoverContent({ className, align = "center", sideOffset = 4, ...props }: ComponentPropsWithoutRef<typeof RadixPopover.Content>) {
  return (
    <RadixPopover.Portal>
      <RadixPopover.Content
        data-slot="popover-content"
        align={align}
        sideOffset={sideOffset}
        className={cn("z-50 w-72 rounded-[12px] bg-[var(--surface-menu,var(--ql-surface-menu))] p-4 text-[var(--ql-fg-primary)] shadow-[var(--menu-shadow,var(--ql-shadow-float))] outline-none", className)}
        {...props}
      />
    </RadixPopover.Portal>
  );
}
