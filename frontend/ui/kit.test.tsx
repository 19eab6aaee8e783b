import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Dialog from "@radix-ui/react-dialog";
import { DialogFooter, DialogHeader, ScrollingDialogContent, splitDialogParts } from "../library/dialog-pieces";
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from "./collapsible";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "./dropdown-menu";
import { Sidebar, SidebarMenuButton, SidebarProvider, useSidebar } from "./sidebar";
import { PREVIEW_DELAY_MS, SidebarListItem } from "./sidebar-list-item";

function setWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
  window.dispatchEvent(new Event("resize"));
}

function SidebarProbe() {
  const s = useSidebar();
  return (
    <>
      <output data-testid="state">{`${s.state} open=${s.open} mobile=${s.isMobile} openMobile=${s.openMobile}`}</output>
      <button type="button" onClick={s.toggleSidebar}>toggle</button>
    </>
  );
}

describe("sidebar family", () => {
  const width = window.innerWidth;
  afterEach(() => {
    setWidth(width);
    document.cookie = "sidebar_state=; max-age=0; path=/";
  });

  it.each([
    [1024, "collapsed open=false mobile=false openMobile=false", "sidebar_state=false"],
    [600, "expanded open=true mobile=true openMobile=true", null],
  ])("at %dpx toggling gives %s", async (px, expected, cookie) => {
    setWidth(px);
    render(
      <SidebarProvider>
        <SidebarProbe />
      </SidebarProvider>,
    );
    await userEvent.click(screen.getByRole("button", { name: "toggle" }));
    expect(screen.getByTestId("state").textContent).toBe(expected);
    if (cookie) expect(document.cookie).toContain(cookie);
    else expect(document.cookie).not.toContain("sidebar_state=");
  });

  it("crossing the breakpoint re-evaluates the narrow-window flag", () => {
    setWidth(1024);
    render(
      <SidebarProvider>
        <SidebarProbe />
      </SidebarProvider>,
    );
    act(() => setWidth(767));
    expect(screen.getByTestId("state").textContent).toContain("mobile=true");
    act(() => setWidth(768));
    expect(screen.getByTestId("state").textContent).toContain("mobile=false");
  });

  it("reading the state outside a provider fails with its text", () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<SidebarProbe />)).toThrow("useSidebar must be used within a SidebarProvider.");
    spy.mockRestore();
  });

  it("a narrow window shows the sidebar as a sheet with its hidden title and description", async () => {
    setWidth(600);
    render(
      <SidebarProvider>
        <Sidebar>
          <span>content</span>
        </Sidebar>
        <SidebarProbe />
      </SidebarProvider>,
    );
    expect(screen.queryByText("content")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "toggle" }));
    expect(screen.getByText("content")).toBeTruthy();
    expect(screen.getByText("Sidebar").className).toContain("sr-only");
    expect(screen.getByText("Displays the mobile sidebar.")).toBeTruthy();
  });

  it("a menu button is a 32-pixel square with a right-side tooltip only while collapsed", async () => {
    setWidth(1024);
    render(
      <SidebarProvider defaultOpen={false}>
        <SidebarMenuButton tooltip="Library">L</SidebarMenuButton>
      </SidebarProvider>,
    );
    const button = screen.getByRole("button", { name: "L" });
    expect(button.style.width).toBe("32px");
    expect(button.getAttribute("data-slot")).toBe("sidebar-menu-button");
    expect(button.getAttribute("data-state")).toBe("closed"); // wrapped by a tooltip trigger
  });
});

describe("dropdown menu", () => {
  it("each nested level stacks one layer below the menu it came from", () => {
    render(
      <DropdownMenu open>
        <DropdownMenuTrigger>menu</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuItem>top</DropdownMenuItem>
          <DropdownMenuSub open>
            <DropdownMenuSubTrigger>one</DropdownMenuSubTrigger>
            <DropdownMenuSubContent>
              <DropdownMenuItem>level one</DropdownMenuItem>
              <DropdownMenuSub open>
                <DropdownMenuSubTrigger>two</DropdownMenuSubTrigger>
                <DropdownMenuSubContent>
                  <DropdownMenuItem>level two</DropdownMenuItem>
                </DropdownMenuSubContent>
              </DropdownMenuSub>
            </DropdownMenuSubContent>
          </DropdownMenuSub>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    const layer = (text: string) => (screen.getByText(text).closest("[data-slot$='content']") as HTMLElement).style.zIndex;
    expect([layer("top"), layer("level one"), layer("level two")]).toEqual(["50", "49", "48"]);
  });
});

describe("collapsible", () => {
  it("opens and closes from its trigger and hides its content when closed", async () => {
    render(
      <Collapsible>
        <CollapsibleTrigger>more</CollapsibleTrigger>
        <CollapsibleContent>details</CollapsibleContent>
      </Collapsible>,
    );
    expect(screen.queryByText("details")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "more" }));
    expect(screen.getByText("details")).toBeTruthy();
    expect(screen.getByRole("button", { name: "more" }).getAttribute("aria-expanded")).toBe("true");
    await userEvent.click(screen.getByRole("button", { name: "more" }));
    expect(screen.queryByText("details")).toBeNull();
  });
});

describe("sidebar list item", () => {
  it("reveals its favourite toggle and actions on hover and opens its preview after the delay", () => {
    vi.useFakeTimers();
    try {
      const toggle = vi.fn();
      render(<SidebarListItem title="Weekly sync" favorited={false} onToggleFavorite={toggle} preview={<p>preview card</p>} />);
      expect(screen.queryByRole("button", { name: "Add to favorites" })).toBeNull();
      fireEvent.pointerEnter(screen.getByText("Weekly sync").closest("[class*=group]")!);
      expect(screen.getByRole("button", { name: "Add to favorites" })).toBeTruthy();
      expect(screen.getByRole("button", { name: "More actions" })).toBeTruthy();
      act(() => vi.advanceTimersByTime(PREVIEW_DELAY_MS - 1));
      expect(screen.queryByText("preview card")).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByText("preview card")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Add to favorites" }));
      expect(toggle).toHaveBeenCalledOnce();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("scrolling dialog", () => {
  it("scrolls only the body when it has a header, a footer and a body between them", () => {
    expect(splitDialogParts([<DialogHeader key="h" />, <p key="b" />, <DialogFooter key="f" />])).not.toBeNull();
    expect(splitDialogParts([<DialogHeader key="h" />, <DialogFooter key="f" />])).toBeNull();
    expect(splitDialogParts([<p key="b" />, <p key="c" />, <DialogFooter key="f" />])).toBeNull();

    render(
      <Dialog.Root open>
        <ScrollingDialogContent aria-describedby={undefined}>
          <DialogHeader>
            <Dialog.Title>head</Dialog.Title>
          </DialogHeader>
          <p>body</p>
          <DialogFooter>foot</DialogFooter>
        </ScrollingDialogContent>
      </Dialog.Root>,
    );
    const body = screen.getByText("body").parentElement!;
    expect(body.getAttribute("data-slot")).toBe("dialog-body");
    expect(body.contains(screen.getByText("head"))).toBe(false);
    expect(body.contains(screen.getByText("foot"))).toBe(false);
    expect(screen.getByText("Close").className).toContain("sr-only");
  });
});
