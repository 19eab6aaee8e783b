import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { HoverMenuButton, MenuButtonItem } from "./settings-controls";

afterEach(cleanup);

function menu() {
  memoryHost("settings");
  render(<HoverMenuButton label="Connect" assumedHeight={120}>{(close) => <MenuButtonItem onClick={close}>Log in</MenuButtonItem>}</HoverMenuButton>);
  return screen.getByRole("button", { name: "Connect" });
}

describe("a menu button the pointer opens on its way", () => {
  it("the first click after the pointer arrived keeps the menu open; a second click closes it", () => {
    const button = menu();
    fireEvent.pointerEnter(button.parentElement!);
    expect(screen.getByRole("menuitem", { name: "Log in" })).toBeTruthy();
    fireEvent.click(button);
    expect(screen.getByRole("menuitem", { name: "Log in" })).toBeTruthy();
    fireEvent.click(button);
    expect(screen.queryByRole("menuitem", { name: "Log in" })).toBeNull();
  });

  it("a click with no hover first (the keyboard, a touch) opens it", () => {
    const button = menu();
    fireEvent.click(button);
    expect(screen.getByRole("menuitem", { name: "Log in" })).toBeTruthy();
  });
});
