// The "Sign in again" link a page puts beside a failure whose text says the
// cloud no longer takes the stored sign-in: one door to the login window,
// the same on every page that reads from the cloud.

import { toast } from "sonner";
import { errorText } from "./bridge";
import { needsSignInAgain, startSignIn } from "./sign-in";

/** " Sign in again" after `failure` when it calls for it; nothing otherwise. */
export function SignInAgainLink({ failure, className = "underline" }: { failure: string | null | undefined; className?: string }) {
  if (!needsSignInAgain(failure)) return null;
  return (
    <>
      {" "}
      <button type="button" className={className} onClick={() => void startSignIn().catch((e) => toast.error("Could not open the sign-in window", { description: errorText(e) }))}>
        Sign in again
      </button>
    </>
  );
}
