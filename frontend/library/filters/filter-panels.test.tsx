import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { LOCAL_RECORDING_TYPES, passesFilter } from "./filter-model";
import { AddFilterMenu, CollectionPanel, TypePanel, ValuePanel } from "./filter-panels";

function TypeHarness({ initial }: { initial: string[] }) {
  const [chosen, setChosen] = useState<Set<string>>(new Set(initial));
  return (
    <>
      <TypePanel types={LOCAL_RECORDING_TYPES} chosen={chosen} onChange={setChosen} />
      <output>{[...chosen].sort().join(",")}</output>
    </>
  );
}

function ValueHarness({ values, initial }: { values: string[]; initial: string[] }) {
  const [chosen, setChosen] = useState<Set<string>>(new Set(initial));
  return <ValuePanel kind="speakers" values={values} chosen={chosen} onChange={setChosen} />;
}

const rowNames = () => screen.getAllByRole("checkbox").map((c) => c.getAttribute("aria-label"));

describe("filter panels", () => {
  it("'Select all' with every type chosen empties the choice, and then no row passes an 'is' filter", async () => {
    render(<TypeHarness initial={["meeting", "screen", "snippet"]} />);
    await userEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByRole("status").textContent).toBe("");
    expect(passesFilter(true, "is", () => new Set<string>().has("meeting"))).toBe(false);
    await userEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByRole("status").textContent).toBe("meeting,screen,snippet");
    await userEvent.click(screen.getByRole("button", { name: "Snippets" }));
    expect(screen.getByRole("status").textContent).toBe("meeting,screen");
  });

  it("a value panel lists the values chosen at opening first and keeps that order while ticking", async () => {
    render(<ValueHarness values={["Ann", "Bo", "Cy", "Di"]} initial={["Cy", "Ann"]} />);
    expect(rowNames()).toEqual(["Cy", "Ann", "Bo", "Di"]);
    await userEvent.click(screen.getByRole("checkbox", { name: "Di" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Cy" }));
    expect(rowNames()).toEqual(["Cy", "Ann", "Bo", "Di"]);
    expect(screen.getByRole("checkbox", { name: "Di" }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("checkbox", { name: "Cy" }).getAttribute("aria-checked")).toBe("false");
    await userEvent.type(screen.getByRole("searchbox", { name: "Search speakers" }), "b");
    expect(rowNames()).toEqual(["Bo"]);
  });

  it("a collection is found case-insensitively, and choosing the chosen one again clears the filter", async () => {
    const onChange = vi.fn();
    render(<CollectionPanel collections={[{ id: "1", name: "Sales" }, { id: "2", name: "Research" }]} chosen="1" onChange={onChange} />);
    await userEvent.type(screen.getByRole("searchbox", { name: "Search Collections" }), "SAL");
    expect(screen.queryByRole("button", { name: "Research" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /Sales/ }));
    expect(onChange).toHaveBeenCalledWith(null);
  });

  it.each([
    [false, "Filter"],
    [true, "Add filter"],
  ])("with compact=%s the menu opens from %j", (compact, name) => {
    render(<AddFilterMenu compact={compact} entries={{ date: { value: null, onChange: () => {} }, tags: null }} />);
    expect(screen.getByRole("button", { name })).toBeTruthy();
  });
});
