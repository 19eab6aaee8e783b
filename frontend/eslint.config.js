// The front end's lint rules, run in the type-check step: TypeScript's
// recommended rules, the two rules of React hooks (call order and effect
// dependencies) and the accessibility rules for JSX.

import js from "@eslint/js";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";
import { replyCasts } from "./eslint-reply-casts.js";

// The calls that answer with a command's reply: `invoke`, the bounded
// `readCloud`, and an `invoke` handed in (`deps.invoke`, `this.invoke`).
const CALLS = ["[callee.name=/^(invoke|readCloud)$/]", "[callee.property.name=/^(invoke|readCloud)$/]"];
const REPLY_CAST = "A command's reply is typed by the command table: narrow it, do not cast it.";
// The call itself, recast to answer something else: `invoke as ...`,
// `(deps.invoke as unknown as ...)`, `<...>readCloud`.
const CALLERS = ["Identifier[name=/^(invoke|readCloud)$/]", "MemberExpression[property.name=/^(invoke|readCloud)$/]"];
const CALL_CAST = "A command call has the command table's types: call it as it is, do not cast it.";

export default tseslint.config(
  { ignores: ["node_modules/**", "dist/**", "stub-dist/**", "shell/generated/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  jsxA11y.flatConfigs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, ql: replyCasts },
    languageOptions: { globals: { ...globals.browser } },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Unused names are the compiler's to report (noUnusedLocals); "_" marks
      // a parameter kept for its position.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      // A command's reply has the type the core's command table gives it:
      // a page narrows that value, never recasts what a call answered.
      "no-restricted-syntax": [
        "error",
        ...CALLS.flatMap((callee) => [
          { selector: `TSAsExpression > CallExpression.expression${callee}`, message: REPLY_CAST },
          { selector: `TSAsExpression > AwaitExpression.expression > CallExpression.argument${callee}`, message: REPLY_CAST },
        ]),
        ...CALLERS.flatMap((caller) => [
          { selector: `TSAsExpression > ${caller}.expression`, message: CALL_CAST },
          { selector: `TSTypeAssertion > ${caller}.expression`, message: CALL_CAST },
        ]),
      ],
      // The same for a name the reply was kept in: `const r = await invoke(...)`,
      // `.then((reply) => ...)`.
      "ql/no-held-reply-cast": "error",
    },
  },
  {
    // The one place that gives the transport's untyped answer its command's type.
    files: ["shell/bridge.ts"],
    rules: { "no-restricted-syntax": "off", "ql/no-held-reply-cast": "off" },
  },
  {
    files: ["e2e/**/*.mjs", "*.js", "*.mjs"],
    // Browser tests hand functions to the page, which run there.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
