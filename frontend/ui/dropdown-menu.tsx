import * as Menu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronRight } from "lucide-react";
import { createContext, useContext, type ComponentPropsWithoutRef, type ReactNode } from "react";
import { cn } from "./cn";

/**
 * Nested menus count their depth so that each deeper level stacks one layer
 * below the menu it came from: a sub-menu never covers its parent's items
 * while the pointer travels back to them.
 */
const MenuDepth = createContext(0);

export const MENU_BASE_LAYER = 50;

export function menuLayer(depth: number): number {
  return MENU_BASE_LAYER - depth;
}

const CONTENT_CLASS =
  "min-w-[min(190px,var(--radix-dropdown-menu-content-available-width))] max-h-[var(--radix-dropdown-menu-content-available-height)] overflow-y-auto rounded-[10px] bg-[var(--ql-surface-menu)] p-1 text-[var(--ql-fg-primary)] shadow-[var(--menu-shadow,var(--ql-shadow-float))]";

export function DropdownMenu(props: ComponentPropsWithoutRef<typeof Menu.Root>) {
  return (
    <MenuDepth.Provider value={0}>
      <Menu.Root data-slot="dropdown-menu" {...props} />
    </MenuDepth.Provider>
  );
}

export function DropdownMenuTrigger(props: ComponentPropsWithoutRef<typeof Menu.Trigger>) {
  return <Menu.Trigger data-slot="dropdown-menu-trigger" {...props} />;
}

export function DropdownMenuContent({ className, style, sideOffset = 4, ...props }: ComponentPropsWithoutRef<typeof Menu.Content>) {
  const depth = useContext(MenuDepth);
  return (
    <Menu.Portal>
      <Menu.Content
        data-slot="dropdown-menu-content"
        sideOffset={sideOffset}
        collisionPadding={8}
        style={{ zIndex: menuLayer(depth), ...style }}
        className={cn(CONTENT_CLASS, className)}
        {...props}
      />
    </Menu.Portal>
  );
}

export function DropdownMenuItem({
  inset = false,
  tall = false,
  variant = "default",
  className,
  ...props
}: ComponentPropsWithoutRef<typeof Menu.Item> & { inset?: boolean; tall?: boolean; variant?: "default" | "destructive" }) {
  return (
    <Menu.Item
      data-slot="dropdown-menu-item"
      data-variant={variant}
      data-inset={inset || undefined}
      className={cn(
        "t-body flex cursor-default items-center gap-2 rounded-[6px] px-2 outline-none select-none data-[disabled]:opacity-40",
        tall ? "py-2" : "h-8",
        inset && "pl-8",
        variant === "destructive"
          ? "text-[var(--ql-fg-destructive)] data-[highlighted]:bg-[var(--ql-surface-destructive)]"
          : "data-[highlighted]:bg-[var(--ql-surface-hover)]",
        className,
      )}
      {...props}
    />
  );
}

export function DropdownMenuRadioGroup(props: ComponentPropsWithoutRef<typeof Menu.RadioGroup>) {
  return <Menu.RadioGroup data-slot="dropdown-menu-radio-group" {...props} />;
}

export function DropdownMenuRadioItem({ className, children, ...props }: ComponentPropsWithoutRef<typeof Menu.RadioItem>) {
  return (
    <Menu.RadioItem
      data-slot="dropdown-menu-radio-item"
      className={cn("t-body flex h-8 cursor-default items-center gap-2 rounded-[6px] px-2 outline-none select-none data-[highlighted]:bg-[var(--ql-surface-hover)]", className)}
      {...props}
    >
      <span className="flex-1">{children}</span>
      <Menu.ItemIndicator>
        <Check aria-hidden className="size-3.5" />
      </Menu.ItemIndicator>
    </Menu.RadioItem>
  );
}

export function DropdownMenuLabel({ className, ...props }: ComponentPropsWithoutRef<typeof Menu.Label>) {
  return <Menu.Label data-slot="dropdown-menu-label" className={cn("t-caption px-2 py-1 text-[var(--ql-fg-secondary)]", className)} {...props} />;
}

export function DropdownMenuSeparator({ className, ...props }: ComponentPropsWithoutRef<typeof Menu.Separator>) {
  return <Menu.Separator data-slot="dropdown-menu-separator" className={cn("my-1 h-px bg-[var(--ql-border-subtle)]", className)} {...props} />;
}

/** A nested menu: its content sits one layer below the menu that opened it. */
export function DropdownMenuSub(props: ComponentPropsWithoutRef<typeof Menu.Sub>) {
  const depth = useContext(MenuDepth);
  return (
    <MenuDepth.Provider value={depth + 1}>
      <Menu.Sub data-slot="dropdown-menu-sub" {...props} />
    </MenuDepth.Provider>
  );
}

export function DropdownMenuSubTrigger({
  trailing,
  className,
  children,
  ...props
}: ComponentPropsWithoutRef<typeof Menu.SubTrigger> & { trailing?: ReactNode }) {
  return (
    <Menu.SubTrigger
      data-slot="dropdown-menu-sub-trigger"
      className={cn("t-body flex h-8 cursor-default items-center gap-2 rounded-[6px] px-2 outline-none select-none data-[highlighted]:bg-[var(--ql-surface-hover)] data-[state=open]:bg-[var(--ql-surface-hover)]", className)}
      {...props}
    >
      <span className="flex-1">{children}</span>
      {trailing}
      <ChevronRight aria-hidden className="size-3.5" />
    </Menu.SubTrigger>
  );
}

export function DropdownMenuSubContent({ className, style, sideOffset = 6, alignOffset = -4, ...props }: ComponentPropsWithoutRef<typeof Menu.SubContent>) {
  const depth = useContext(MenuDepth);
  return (
    <Menu.Portal>
      <Menu.SubContent
        data-slot="dropdown-menu-sub-content"
        sideOffset={sideOffset}
        alignOffset={alignOffset}
        collisionPadding={8}
        style={{ zIndex: menuLayer(depth), ...style }}
        className={cn(CONTENT_CLASS, className)}
        {...props}
      />
    </Menu.Portal>
  );
}
