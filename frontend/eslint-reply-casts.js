// A lint rule for what the syntax selectors cannot see: a cast of a name
// that holds a command's reply. The name is a variable given an answer of
// `invoke`/`readCloud` (awaited or not, alone or among those a
// `Promise.all` gathers), or the parameter a `.then` on such a call hands
// its callback; a cast of it, or of a member reached through it, recasts
// the reply as surely as a cast of the call would.

const CALLS = /^(invoke|readCloud)$/;
export const HELD_REPLY_CAST = "This name holds a command's reply, typed by the command table: narrow it, do not cast it.";

function isCommandCall(node) {
  if (node?.type !== "CallExpression") return false;
  const callee = node.callee;
  if (callee.type === "Identifier") return CALLS.test(callee.name);
  return callee.type === "MemberExpression" && !callee.computed && callee.property.type === "Identifier" && CALLS.test(callee.property.name);
}

/**
 * A command call, or one awaited, or one seen through the `.catch`/`.finally`
 * it is chained to, or a `Promise.all`/`allSettled` of a list with one.
 */
function isReply(node) {
  if (node?.type === "AwaitExpression") return isReply(node.argument);
  if (node?.type === "ChainExpression") return isReply(node.expression);
  if (isCommandCall(node)) return true;
  const callee = node?.type === "CallExpression" ? node.callee : null;
  if (callee?.type !== "MemberExpression" || callee.computed) return false;
  if (["catch", "finally"].includes(callee.property.name)) return isReply(callee.object);
  const gathered = node.arguments[0];
  return callee.object.type === "Identifier" && callee.object.name === "Promise" && ["all", "allSettled"].includes(callee.property.name) && gathered?.type === "ArrayExpression" && gathered.elements.some(isReply);
}

/**
 * The names a cast expression starts from: `reply`, `reply.results[0]`'s
 * `reply`, and each branch's of `ok ? reply : []` or `reply ?? {}`.
 */
function rootNames(node) {
  let at = node;
  while (at?.type === "MemberExpression" || at?.type === "ChainExpression" || at?.type === "TSNonNullExpression") at = at.type === "MemberExpression" ? at.object : at.expression;
  if (at?.type === "ConditionalExpression") return [...rootNames(at.consequent), ...rootNames(at.alternate)];
  if (at?.type === "LogicalExpression") return [...rootNames(at.left), ...rootNames(at.right)];
  return at?.type === "Identifier" ? [at] : [];
}

/** The first parameter of a `.then` callback on a command call. */
function isThenReplyParameter(definition) {
  const fn = definition.node;
  const call = fn.parent;
  if (call?.type !== "CallExpression" || call.arguments[0] !== fn || fn.params[0] !== definition.name) return false;
  const callee = call.callee;
  return callee.type === "MemberExpression" && !callee.computed && callee.property.name === "then" && isReply(callee.object);
}

function holdsReply(variable) {
  if (variable.defs.some((d) => d.type === "Parameter" && isThenReplyParameter(d))) return true;
  return variable.references.some((r) => r.isWrite() && isReply(r.writeExpr));
}

export const replyCasts = {
  rules: {
    "no-held-reply-cast": {
      meta: { type: "problem", schema: [], messages: { cast: HELD_REPLY_CAST } },
      create(context) {
        const held = (name, node) => {
          for (let scope = context.sourceCode.getScope(node); scope; scope = scope.upper) {
            const variable = scope.set.get(name.name);
            if (variable) return holdsReply(variable);
          }
          return false;
        };
        const check = (node) => {
          if (rootNames(node.expression).some((name) => held(name, node))) context.report({ node, messageId: "cast" });
        };
        return { TSAsExpression: check, TSTypeAssertion: check };
      },
    },
  },
};
