// The coordinator's loose record of a cloud answer.

export type Json = Record<string, unknown>;

/**
 * A resolve, lease or notice answer as the coordinator's helpers read it,
 * member by member: those helpers serve every role of the answer.
 */
export const answerRecord = (answer: object): Json => ({ ...answer });
