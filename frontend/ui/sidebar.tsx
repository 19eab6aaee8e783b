import { Slot } from "@radix-ui/react-slot";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ComponentPropsWithoutRef, type CSSProperties, type ReactNode } from "react";
import { cn } from "./cn";
import { Sheet, SheetContent, SheetDescription, SheetTitle } from "./sheet";
import { Tooltip, TooltipDelayContext } from "./tooltip";

export const SIDEBAR_COOKIE = "sidebar_state";
export const SIDEBAR_COOKIE_MAX_AGE = 604_800;
export const MOBILE_BREAKPOINT = 768;
export const SIDEBAR_WIDTH = "11rem";
export const SIDEBAR_WIDTH_ICON = "3rem";
export const SIDEBAR_WIDTH_MOBILE = "18rem";

interface SidebarState {
  state: "expanded" | "collapsed";
  open: boolean;
  setOpen(open: boolean): void;
  isMobile: boolean;
  openMobile: boolean;
  setOpenMobile(open: boolean): void;
  toggleSidebar(): void;
}

const SidebarContext = createContext<SidebarState | null>(null);

export function useSidebar(): SidebarState {
  const value = useContext(SidebarContext);
  if (!value) throw new Error("useSidebar must be used within a SidebarProvider.");
  return value;
}

function useIsMobile(): boolean {
  const query = `(max-width: ${MOBILE_BREAKPOINT - 1}px)`;
  const read = () => (typeof window !== "undefined" ? window.innerWidth < MOBILE_BREAKPOINT : false);
  const [mobile, setMobile] = useState(read);
  useEffect(() => {
    const list = window.matchMedia?.(query);
    const onChange = () => setMobile(read());
    list?.addEventListener?.("change", onChange);
    window.addEventListener("resize", onChange);
    return () => {
      list?.removeEventListener?.("change", onChange);
      window.removeEventListener("resize", onChange);
    };
  }, [query]);
  return mobile;
}

export function SidebarProvider({
  defaultOpen = true,
  open: controlledOpen,
  onOpenChange,
  style,
  children,
}: {
  defaultOpen?: boolean;
  open?: boolean;
  onOpenChange?(open: boolean): void;
  style?: CSSProperties;
  children: ReactNode;
}) {
  const isMobile = useIsMobile();
  const [ownOpen, setOwnOpen] = useState(defaultOpen);
  const [openMobile, setOpenMobile] = useState(false);
  const open = controlledOpen ?? ownOpen;
  const setOpen = useCallback(
    (next: boolean) => {
      if (onOpenChange && controlledOpen !== undefined) onOpenChange(next);
      else setOwnOpen(next);
      document.cookie = `${SIDEBAR_COOKIE}=${next ? "true" : "false"}; path=/; max-age=${SIDEBAR_COOKIE_MAX_AGE}`;
    },
    [onOpenChange, controlledOpen],
  );
  const toggleSidebar = useCallback(() => {
    if (isMobile) setOpenMobile((v) => !v);
    else setOpen(!open);
  }, [isMobile, open, setOpen]);
  const value = useMemo<SidebarState>(
    () => ({ state: open ? "expanded" : "collapsed", open, setOpen, isMobile, openMobile, setOpenMobile, toggleSidebar }),
    [open, setOpen, isMobile, openMobile, toggleSidebar],
  );
  return (
    <SidebarContext.Provider value={value}>
      <TooltipDelayContext.Provider value={0}>
        <div
          data-slot="sidebar-wrapper"
          style={{ "--sidebar-width": SIDEBAR_WIDTH, "--sidebar-width-icon": SIDEBAR_WIDTH_ICON, ...style } as CSSProperties}
          className="flex min-h-full w-full"
        >
          {children}
        </div>
      </TooltipDelayContext.Provider>
    </SidebarContext.Provider>
  );
}

export function Sidebar({
  side = "left",
  variant = "sidebar",
  collapsible = "offcanvas",
  className,
  children,
  ...props
}: ComponentPropsWithoutRef<"div"> & {
  side?: "left" | "right";
  variant?: "sidebar" | "floating" | "inset";
  collapsible?: "offcanvas" | "icon" | "none";
}) {
  const { isMobile, state, openMobile, setOpenMobile } = useSidebar();

  if (collapsible === "none") {
    return (
      <div data-slot="sidebar" className={cn("flex h-full w-[var(--sidebar-width)] flex-col bg-[var(--sidebar)] text-[var(--sidebar-foreground)]", className)} {...props}>
        {children}
      </div>
    );
  }

  if (isMobile) {
    return (
      <Sheet open={openMobile} onOpenChange={setOpenMobile}>
        <SheetContent
          data-sidebar="sidebar"
          data-mobile="true"
          side={side}
          showClose={false}
          style={{ "--sidebar-width": SIDEBAR_WIDTH_MOBILE } as CSSProperties}
          className="w-[var(--sidebar-width)] max-w-none bg-[var(--sidebar)] p-0 text-[var(--sidebar-foreground)]"
        >
          <SheetTitle className="sr-only">Sidebar</SheetTitle>
          <SheetDescription className="sr-only">Displays the mobile sidebar.</SheetDescription>
          <div data-slot="sidebar" className="flex h-full w-full flex-col">
            {children}
          </div>
        </SheetContent>
      </Sheet>
    );
  }

  const collapsed = state === "collapsed";
  return (
    <div
      data-slot="sidebar"
      data-state={state}
      data-collapsible={collapsed ? collapsible : ""}
      data-variant={variant}
      data-side={side}
      className="group peer text-[var(--sidebar-foreground)]"
    >
      <div
        data-slot="sidebar-gap"
        className="relative bg-transparent transition-[width] duration-[var(--dur-2)] ease-linear"
        style={{ width: collapsed ? (collapsible === "icon" ? "var(--sidebar-width-icon)" : "0px") : "var(--sidebar-width)" }}
      />
      <div
        data-slot="sidebar-container"
        className={cn(
          "fixed bottom-0 z-10 flex transition-[left,right,width] duration-[var(--dur-2)] ease-linear",
          variant !== "sidebar" && "p-2",
          className,
        )}
        style={{
          top: 36,
          width: collapsed && collapsible === "icon" ? "var(--sidebar-width-icon)" : "var(--sidebar-width)",
          [side]: collapsed && collapsible === "offcanvas" ? "calc(var(--sidebar-width) * -1)" : 0,
        }}
        {...props}
      >
        <div data-sidebar="sidebar" className={cn("flex h-full w-full flex-col bg-[var(--sidebar)]", variant === "floating" && "rounded-[10px] border border-[var(--sidebar-border)]")}>
          {children}
        </div>
      </div>
    </div>
  );
}

export function SidebarInset({ className, ...props }: ComponentPropsWithoutRef<"main">) {
  return <main data-slot="sidebar-inset" className={cn("relative flex w-full flex-1 flex-col bg-[var(--surface-page,var(--ql-surface-page))]", className)} {...props} />;
}

export function SidebarContent({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  const { state } = useSidebar();
  return <div data-slot="sidebar-content" className={cn("flex min-h-0 flex-1 flex-col gap-2 overflow-auto", state === "collapsed" && "group-data-[collapsible=icon]:overflow-hidden", className)} {...props} />;
}

export function SidebarGroup({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="sidebar-group" className={cn("relative flex w-full min-w-0 flex-col p-2", className)} {...props} />;
}

export function SidebarGroupContent({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="sidebar-group-content" className={cn("w-full", className)} {...props} />;
}

export function SidebarFooter({ className, ...props }: ComponentPropsWithoutRef<"div">) {
  return <div data-slot="sidebar-footer" className={cn("flex flex-col gap-2 p-2", className)} {...props} />;
}

export function SidebarMenu({ className, ...props }: ComponentPropsWithoutRef<"ul">) {
  return <ul data-slot="sidebar-menu" className={cn("flex w-full min-w-0 flex-col gap-1", className)} {...props} />;
}

export function SidebarMenuItem({ className, ...props }: ComponentPropsWithoutRef<"li">) {
  return <li data-slot="sidebar-menu-item" className={cn("group/menu-item relative", className)} {...props} />;
}

const MENU_BUTTON_SIZE = { default: "h-8", sm: "h-7", lg: "h-12" } as const;

/**
 * A sidebar entry. Collapsed to icons it becomes a 32-pixel square, and its
 * tooltip shows (on the right) only then, and never in the narrow-window sheet.
 */
export function SidebarMenuButton({
  asChild = false,
  isActive = false,
  variant = "default",
  size = "default",
  tooltip,
  className,
  style,
  ...props
}: ComponentPropsWithoutRef<"button"> & {
  asChild?: boolean;
  isActive?: boolean;
  variant?: "default" | "outline";
  size?: keyof typeof MENU_BUTTON_SIZE;
  tooltip?: string;
}) {
  const { isMobile, state } = useSidebar();
  const Comp = asChild ? Slot : "button";
  const iconOnly = state === "collapsed";
  const button = (
    <Comp
      data-slot="sidebar-menu-button"
      data-active={isActive || undefined}
      data-size={size}
      style={iconOnly ? { width: 32, height: 32, padding: 8, ...style } : style}
      className={cn(
        "t-body flex w-full items-center gap-2 overflow-hidden rounded-[8px] px-2 text-left outline-none hover:bg-[var(--sidebar-accent)]",
        MENU_BUTTON_SIZE[size],
        isActive && "bg-[var(--sidebar-accent)] text-[var(--sidebar-accent-foreground)]",
        variant === "outline" && "border border-[var(--sidebar-border)]",
        className,
      )}
      {...props}
    />
  );
  if (!tooltip || !iconOnly || isMobile) return button;
  return (
    <Tooltip label={tooltip} side="right" align="center">
      {button}
    </Tooltip>
  );
}

export function SidebarMenuSub({ className, ...props }: ComponentPropsWithoutRef<"ul">) {
  const { state } = useSidebar();
  if (state === "collapsed") return null;
  return <ul data-slot="sidebar-menu-sub" className={cn("ml-3.5 flex min-w-0 flex-col gap-1 border-l border-[var(--sidebar-border)] pl-2.5", className)} {...props} />;
}

export function SidebarMenuSubItem({ className, ...props }: ComponentPropsWithoutRef<"li">) {
  return <li data-slot="sidebar-menu-sub-item" className={cn("relative", className)} {...props} />;
}

export function SidebarMenuSubButton({
  size = "md",
  isActive = false,
  className,
  children,
  ...props
}: ComponentPropsWithoutRef<"a"> & { size?: "sm" | "md"; isActive?: boolean }) {
  return (
    <a
      data-slot="sidebar-menu-sub-button"
      data-size={size}
      data-active={isActive || undefined}
      className={cn(
        "flex min-w-0 items-center gap-2 rounded-[6px] px-2 hover:bg-[var(--sidebar-accent)]",
        size === "sm" ? "t-caption h-6" : "t-body h-7",
        isActive && "bg-[var(--sidebar-accent)]",
        className,
      )}
      {...props}
    >
      {children}
    </a>
  );
}
