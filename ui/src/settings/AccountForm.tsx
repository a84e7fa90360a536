// The account form's fields: Account ID, the connection fields in the
// record's order, and the password. Values live in the page's store, so they
// survive closing the dialog.

import { usePage, usePageState } from "../state/pageContext";
import { connectionFields, editedValue, fieldLabel } from "./accountForm";

const entered = (event: Event) => (event.currentTarget as HTMLInputElement).value;

export function AccountForm() {
  const { store } = usePage();
  const accountId = usePageState((state) => state.accountId);
  const accountFields = usePageState((state) => state.accountFields);
  const passwordText = usePageState((state) => state.passwordText);
  return (
    <div class="settingsgrid">
      <label>
        <span class="fieldlabel">Account ID</span>
        <input
          type="text"
          required
          value={accountId}
          onInput={(event) => store.update({ accountId: entered(event) })}
        />
      </label>
      {connectionFields(accountFields).map((name) => {
        const value = accountFields[name];
        const edit = (event: Event) =>
          store.update({ accountFields: { ...accountFields, [name]: editedValue(value, entered(event)) } });
        return (
          <label key={name}>
            <span class="fieldlabel">{fieldLabel(name)}</span>
            {typeof value === "number" ? (
              // A string, so a field showing the same number is left as typed; emptied it shows 0.
              <input type="number" required value={String(value)} onInput={edit} />
            ) : (
              <input type="text" required value={value} onInput={edit} />
            )}
          </label>
        );
      })}
      <label>
        <span class="fieldlabel">Password</span>
        <input
          type="password"
          required
          autocomplete="off"
          value={passwordText}
          onInput={(event) => store.update({ passwordText: entered(event) })}
        />
      </label>
    </div>
  );
}
