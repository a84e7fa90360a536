import { render } from "preact";
import { afterEach, expect, test } from "vitest";
import { groupConversations } from "../../src/list/conversations";
import { ListPane } from "../../src/list/ListPane";
import { Reader } from "../../src/reader/Reader";
import { header } from "./header";

afterEach(() => render(null, document.body));

test("texts from mail are drawn as text, never as markup", () => {
  const hostile = header(1, {
    subject: '<img src="x" onerror="window.__ran = 1">Hello',
    from: '<b>Mallory</b> <m@example.com>',
  });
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
        onSearchText={() => undefined}
        onTab={() => undefined}
        onOpen={() => undefined}
        onLoadOlder={() => undefined}
      />
      <Reader header={hostile} bodyText={body} />
    </div>,
    document.body,
  );
  expect(document.querySelectorAll("img, b, script, a")).toHaveLength(0);
  expect(document.querySelector(".virtualrow .subject")?.textContent).toBe(hostile.subject);
  expect(document.querySelector(".virtualrow .sender")?.textContent).toBe("<b>Mallory</b>");
  expect(document.querySelector(".readersubject")?.textContent).toBe(hostile.subject);
  expect(document.querySelector(".readerbody")?.textContent).toBe(body);
});
