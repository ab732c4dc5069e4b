// A test client of Tabulo, loaded by its page: this script defines Tabulo.start, and
// elmLauncher.js, the last script of the page's body, calls it.
//
// Without a session it shows the sign-in form (POST /signIn with "login"); with one, the user's
// name (GET /userName), a sign-out button (POST /signOut), a form that adds a payment
// (POST /payment/add with "name" and "cost") and the payment list (GET /payments). The markup
// uses the class names of the page's own stylesheet. A reply the client does not expect is
// shown in a paragraph of class "failure", so that a test finds it in the page.
'use strict';

const Tabulo = (() => {
  let root;

  const element = (name, attributes = {}, children = []) => {
    const node = document.createElement(name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    node.append(...children);
    return node;
  };

  const failure = (what, response) =>
    root.append(element('p', {class: 'failure'}, [`${what}: ${response.status}`]));

  const post = (path, body) => fetch(path, {method: 'POST', body});

  async function fetchPayments() {
    const response = await fetch('/payments');
    if (response.ok) return response.json();
    failure('GET /payments', response);
    return null;
  }

  // Shows the view that fits the session: GET /userName answers 403 without one.
  async function load() {
    const response = await fetch('/userName');
    if (response.status === 403) return showSignIn();
    if (!response.ok) return failure('GET /userName', response);
    const {message: name} = await response.json();
    const payments = await fetchPayments();
    if (payments) showPayments(name, payments);
  }

  function showSignIn() {
    const login = element('input', {name: 'login', type: 'email', placeholder: 'Email address'});
    const form = element('form', {}, [login, element('button', {type: 'submit'}, ['Sign in'])]);
    const result = element('div', {class: 'result'});
    const error = new URLSearchParams(location.search).get('signInError');
    if (error !== null) result.append(element('span', {class: 'error'}, [error]));
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const response = await post('/signIn', new URLSearchParams(new FormData(form)));
      if (response.ok) {
        result.replaceChildren(element('span', {class: 'success'},
                                       [`A sign-in link has been sent to ${login.value}.`]));
      } else if (response.status === 400) {
        const {message} = await response.json();
        result.replaceChildren(element('span', {class: 'error'}, [message]));
      } else {
        failure('POST /signIn', response);
      }
    });
    root.replaceChildren(element('div', {class: 'signIn'}, [form, result]));
  }

  function showPayments(name, payments) {
    const signOut = element('button', {class: 'signOut', title: 'Sign out'},
                            [element('i', {class: 'fa fa-sign-out'})]);
    signOut.addEventListener('click', async () => {
      const response = await post('/signOut');
      if (!response.ok) return failure('POST /signOut', response);
      load();
    });

    const field = (kind, label, type, ...more) => element('div', {class: kind}, [
      element('label', {for: `payment-${kind}`}, [label]),
      element('input', {id: `payment-${kind}`, name: kind, type}),
      ...more,
    ]);
    const form = element('form', {class: 'add'}, [
      field('name', 'Name', 'text'),
      field('cost', 'Cost', 'number', element('button', {type: 'submit'}, ['Add'])),
    ]);

    const rows = element('tbody');
    const showRows = (list) => rows.replaceChildren(...list.map((payment) => element('tr', {}, [
      element('td', {}, [payment.name]),
      element('td', {}, [String(payment.cost)]),
      element('td', {}, [payment.userName]),
    ])));
    showRows(payments);

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      // The form's own multipart body, as the browser encodes it.
      const response = await post('/payment/add', new FormData(form));
      if (!response.ok) return failure('POST /payment/add', response);
      form.reset();
      const list = await fetchPayments();
      if (list) showRows(list);
    });

    const heads = element('tr', {}, ['Name', 'Cost', 'Payer'].map((t) => element('th', {}, [t])));
    root.replaceChildren(
        element('header', {}, [element('h1', {}, [name]), signOut]),
        element('div', {class: 'payments'},
                [form, element('table', {}, [element('thead', {}, [heads]), rows])]));
  }

  return {
    start(parent) {
      root = element('main');
      parent.append(root);
      load();
    },
  };
})();
