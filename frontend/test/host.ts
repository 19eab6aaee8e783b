import { createMemoryTransport, installTransport, type MemoryTransport } from "../shell/bridge";
import { resetWindowLabelForTests } from "../shell/window-label";

/** A fresh in-memory host for one test: its label, empty storage, a clean root element. */
export function memoryHost(label: string | null = null): MemoryTransport {
  const host = createMemoryTransport({ label, version: "1.2.3" });
  installTransport(host);
  resetWindowLabelForTests();
  localStorage.clear();
  document.documentElement.className = "dark";
  document.documentElement.removeAttribute("data-theme");
  return host;
}

export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
