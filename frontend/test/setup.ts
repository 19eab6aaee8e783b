import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Waiting helpers (findBy…, waitFor) wait for what must appear, so a long
// bound only matters when a test would fail anyway; the default 1 s is too
// short on a machine busy with the native suites.
configure({ asyncUtilTimeout: 15_000 });

// Each test starts from an empty document.
afterEach(() => cleanup());
