import { createContext, useCallback, useContext, useEffect, useMemo, useState, type CSSProperties, type ReactNode } from "react";

export const SIDEBAR_COOKIE = "sidebar_state";
export const SIDEBAR_COOKIE_MAX_AGE = 604_800;
export const MOBILE_BREAKPOINT = 768;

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
      <div
        data-slot="sidebar-wrapper"
        style={{ "--sidebar-width": "11rem", "--sidebar-width-icon": "3rem", ...style } as CSSProperties}
        className="flex min-h-full w-full"
      >
        {children}
      </div>
    </SidebarContext.Provider>
  );
}
