import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { AddRecordingsDialog, type AddCandidate } from "./add-recordings-dialog";

const BY_MODE: Record<string, AddCandidate[]> = {
  local: [
    { id: "a", title: "Alpha" },
    { id: "b", title: "Beta" },
    { id: "c", title: "" },
  ],
  cloud: [{ id: "x", title: "Hosted" }],
};

function Host({ onAdd }: { onAdd(ids: string[]): Promise<void> }) {
  const [open, setOpen] = useState(true);
  const [mode, setMode] = useState("local");
  const [search, setSearch] = useState("");
  return (
    <AddRecordingsDialog
      open={open}
      onOpenChange={setOpen}
      modes={[
        { value: "local", label: "This device" },
        { value: "cloud", label: "Quillory" },
      ]}
      mode={mode}
      onModeChange={setMode}
      search={search}
      onSearchChange={setSearch}
      candidates={BY_MODE[mode]}
      onAdd={onAdd}
    />
  );
}

const box = (name: string) => screen.getByRole("checkbox", { name });

describe("add recordings dialog", () => {
  it("each mode keeps its own ticks, and the action adds only the current mode's", async () => {
    const added: string[][] = [];
    render(<Host onAdd={async (ids) => void added.push(ids)} />);
    fireEvent.click(box("Alpha"));
    fireEvent.keyDown(box("Beta"), { key: " " });
    expect(screen.getByRole("button", { name: /Add/ }).textContent).toContain("2");
    fireEvent.click(screen.getByRole("tab", { name: "Quillory" }));
    fireEvent.click(box("Hosted"));
    fireEvent.click(screen.getByRole("tab", { name: "This device" }));
    expect(box("Alpha").getAttribute("aria-checked")).toBe("true");
    expect(box("Beta").getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("Untitled")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Add/ })));
    expect(added).toEqual([["a", "b"]]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Escape while adding does not close the dialog", async () => {
    let finish!: () => void;
    render(<Host onAdd={() => new Promise<void>((resolve) => (finish = resolve))} />);
    fireEvent.click(box("Alpha"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Add/ })));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Close" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
