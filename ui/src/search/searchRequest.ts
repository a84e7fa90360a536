// The search request: the core's full-text search of the cached mail, asked
// 200 ms after the last change so typing sends one request, and answered
// only while no newer change has happened since. A query past the core's
// bounds is not sent: nothing is listed for it, and the user is told to
// shorten it.

import type { Header } from "../records";
import type { StatusKind } from "../state/pageState";
import { searchBoundText, searchFits } from "./searchBounds";

export const searchWaitMs = 200;

export const searchFailureText = "Search is unavailable. Your cached mail is preserved.";

export interface SearchInput {
  isConnected: boolean;
  accountId: string;
  searchText: string;
}

export interface SearchTarget {
  search(account: string, query: string): Promise<Header[]>;
  /** The results to list, or none when the list is not a search. */
  results(found: Header[] | null): void;
  status(text: string, kind: StatusKind): void;
}

export class SearchRequest {
  /** Counts the changes; an answer counts only while it is still the newest. */
  private searchSequence = 0;
  private pending: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly target: SearchTarget) {}

  /** Called on every change of the search text, the account id or the connection. */
  change(input: SearchInput): void {
    this.searchSequence += 1;
    const mine = this.searchSequence;
    this.cancel();
    if (!input.isConnected || input.searchText.trim() === "") {
      this.target.results(null);
      return;
    }
    this.pending = setTimeout(() => {
      this.pending = undefined;
      // A query that was not run has no results: the last query's must not
      // stay listed under it.
      if (!searchFits(input.searchText)) {
        this.target.results(null);
        this.target.status(searchBoundText, "failure");
        return;
      }
      this.target.search(input.accountId, input.searchText).then(
        (found) => {
          if (mine === this.searchSequence) this.target.results(found);
        },
        // Reported even when superseded: the user should know search is down.
        // The core's own refusal of the bounds says what to do instead, and
        // that query was not run either.
        (error) => {
          const outOfBounds = error === searchBoundText;
          if (outOfBounds && mine === this.searchSequence) this.target.results(null);
          this.target.status(outOfBounds ? searchBoundText : searchFailureText, "failure");
        },
      );
    }, searchWaitMs);
  }

  cancel(): void {
    if (this.pending !== undefined) clearTimeout(this.pending);
    this.pending = undefined;
  }
}
