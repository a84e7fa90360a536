import { render } from "preact";
import { afterEach, expect, test } from "vitest";
import { ComposeForm } from "../../src/compose/ComposeForm";
import { groupConversations } from "../../src/list/conversations";
import { ListPane } from "../../src/list/ListPane";
import { OutboxDialog } from "../../src/outbox/OutboxDialog";
import { Reader } from "../../src/reader/Reader";
import { PageProvider, type Page } from "../../src/state/pageContext";
import { PageFlows } from "../../src/state/pageFlows";
import { initialPageState, type PageState } from "../../src/state/pageState";
import { PageStore } from "../../src/state/PageStore";
import { header } from "./header";

afterEach(() => render(null, document.body));

const hostileSubject = '<img src="x" onerror="window.__ran = 1">Hello';
const noop = () => undefined;

/** The page's store holding `state`, with flows whose commands never answer. */
function pageWith(state: Partial<PageState>): Page {
  const store = new PageStore({ ...initialPageState, ...state });
  const flows = new PageFlows(store, { invoke: () => new Promise(noop), insideShell: true, confirm: () => false });
  return { store, flows };
}

test("texts from mail are drawn as text, never as markup", () => {
  const hostile = header(1, {
    subject: hostileSubject,
    from: "<b>Mallory</b> <m@example.com>",
  });
  const reply = header(2, { subject: "<i>Re</i>", from: "<script>x</script> <s@example.com>" });
  const body = "<script>window.__ran = 1</script>\n<a href='https://example.com'>link</a>";
  render(
    <div>
      <ListPane
        groups={groupConversations([hostile])}
        selectedHeader={hostile}
        isConnected={false}
        searchText=""
        activeTab="Focused"
        showLoadOlder={false}
        onSearchText={noop}
        onTab={noop}
        onOpen={noop}
        onLoadOlder={noop}
      />
      <Reader
        header={hostile}
        bodyText={body}
        conversation={{ messages: [hostile, reply], truncated: false }}
        accountEmail={null}
        canForward={true}
        onOpen={noop}
        onReply={noop}
        onForward={noop}
      />
    </div>,
    document.body,
  );
  expect(document.querySelectorAll("img, b, i, script, a")).toHaveLength(0);
  expect(document.querySelector(".virtualrow .subject")?.textContent).toBe(hostile.subject);
  expect(document.querySelector(".virtualrow .sender")?.textContent).toBe("<b>Mallory</b>");
  expect(document.querySelector(".readersubject")?.textContent).toBe(hostile.subject);
  expect(document.querySelector(".readersender")?.textContent).toBe("<b>Mallory</b>");
  // Between the first "<" and the last ">", whatever that holds.
  expect(document.querySelector(".senderaddress")?.textContent).toBe("b>Mallory</b> <m@example.com");
  expect([...document.querySelectorAll(".conversationitem")].map((item) => item.textContent)).toEqual([
    `<b>Mallory</b> · ${hostileSubject}`,
    "<script>x</script> · <i>Re</i>",
  ]);
  expect(document.querySelector(".readerbody")?.textContent).toBe(body);
});

test("a forwarded body in compose and a queued subject in the outbox stay text", async () => {
  const body = "\n\n---------- Forwarded message ----------\n<script>window.__ran = 1</script>";
  const entries = [{ id: 1, recipient: "<b>r</b>@example.com", subject: hostileSubject, state: "queued" as const }];
  render(
    <div>
      <PageProvider
        value={pageWith({
          draft: { to: "", subject: "Fwd: <i>x</i>", body },
          isConnected: true,
          accountFields: { ...initialPageState.accountFields, email: "<b>me</b>@example.com" },
        })}
      >
        <ComposeForm />
      </PageProvider>
      <OutboxDialog
        connected={true}
        desktop={true}
        onClose={noop}
        commands={{ outbox: () => Promise.resolve(entries), submit: noop as never, discard: noop as never }}
      />
    </div>,
    document.body,
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(document.querySelectorAll("img, b, i, script, a")).toHaveLength(0);
  expect(document.querySelector<HTMLTextAreaElement>(".composebody")?.value).toBe(body);
  expect(document.querySelector(".composefrom span")?.textContent).toBe("<b>me</b>@example.com");
  expect(document.querySelector(".outboxentry strong")?.textContent).toBe(hostileSubject);
  expect(document.querySelector(".outboxentry .recipient")?.textContent).toBe("<b>r</b>@example.com");
});
