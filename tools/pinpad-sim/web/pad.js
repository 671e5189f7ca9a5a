// The virtual PIN pad: draws the simulator's screen from its event stream and, in
// interactive mode, sends the customer's acts. Plain script, no build step; every text from
// the simulator goes into the page as text, never as markup.
'use strict';

const MAX_LOG_LINES = 1000;
const MAX_PIN_DIGITS = 12;
const ENTRY_PROMPTS = ['pin', 'zip', 'emvPin'];

let snapshot = null;
let receivedAt = 0;
let entry = '';
let entryFor = '';

const el = (id) => document.getElementById(id);

function act(body) {
  el('notice').textContent = '';
  return fetch('/act', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  })
    .then((response) => response.json().then((answer) => {
      if (!response.ok) el('notice').textContent = answer.error || 'The PIN pad refused.';
    }))
    .catch(() => { el('notice').textContent = 'The simulator does not answer.'; });
}

function interactive() { return snapshot && snapshot.interactive; }
function awaiting(what) { return interactive() && snapshot.awaiting === what; }
function entryAwaited() { return interactive() && ENTRY_PROMPTS.includes(snapshot.awaiting); }

// ---- keypad -------------------------------------------------------------------------------
function maxEntry() {
  if (snapshot.awaiting === 'zip') return snapshot.maxDigits > 0 ? snapshot.maxDigits : 10;
  return MAX_PIN_DIGITS;
}

function pressDigit(digit) {
  if (!entryAwaited() || entry.length >= maxEntry()) return;
  entry += digit;
  render();
}

function pressClear() {
  if (!entryAwaited()) return;
  entry = entry.slice(0, -1);
  render();
}

function pressEnter() {
  if (!entryAwaited()) return;
  const kind = snapshot.awaiting === 'zip' ? 'zip' : 'pin';
  const digits = entry;
  entry = '';
  render();
  act({ act: kind, digits });
}

function pressCancel() {
  entry = '';
  act({ act: 'cancel' });
}

// ---- cards --------------------------------------------------------------------------------
function cardTile(card) {
  const tile = document.createElement('button');
  tile.className = 'card ' + card.id;
  tile.id = 'card-' + card.id;
  tile.dataset.card = card.id;
  const title = document.createElement('span');
  title.className = 'card-title';
  title.textContent = card.title;
  const label = document.createElement('span');
  label.className = 'card-label';
  label.textContent = card.label + (card.pin ? ' \u00b7 PIN' : '');
  const number = document.createElement('span');
  number.className = 'card-number';
  number.textContent = '\u2022\u2022\u2022\u2022 ' + card.last4;
  tile.append(title, label, number);
  if (card.kind.startsWith('chip') || card.kind.startsWith('quickchip')) {
    const chip = document.createElement('span');
    chip.className = 'card-chip';
    tile.append(chip);
  }
  tile.addEventListener('click', () => act({ act: 'card', card: card.id }));
  return tile;
}

function loadCards() {
  fetch('/cards')
    .then((response) => response.json())
    .then((cards) => {
      const box = el('cards');
      box.replaceChildren(...cards.map(cardTile));
      render();
    });
}

function customCard() {
  const card = { kind: el('custom-kind').value };
  const fields = [
    ['pan', 'custom-pan'], ['expiry', 'custom-expiry'], ['serviceCode', 'custom-service'],
    ['cvv', 'custom-cvv'], ['name', 'custom-name'], ['track1', 'custom-track1'],
    ['track2', 'custom-track2'],
  ];
  for (const [key, id] of fields) {
    const value = el(id).value.trim();
    if (value !== '') card[key] = key === 'pan' ? value.replace(/[\s-]/g, '') : value;
  }
  const tags = el('custom-tags').value.trim();
  if (tags !== '') {
    const list = {};
    for (const item of tags.split(';')) {
      const [tag, value] = item.split('=').map((s) => (s || '').trim());
      if (tag) list[tag] = value === '' ? null : value;
    }
    card.tags = { 3302: list };
  }
  if (el('custom-pin').checked) card.onlinePin = true;
  return card;
}

// ---- drawing ------------------------------------------------------------------------------
function seconds(ms) { return Math.max(0, Math.floor(ms / 1000)); }

function drawWait() {
  if (!snapshot) return;
  const screen = snapshot.screen;
  const age = screen.ageMs + (performance.now() - receivedAt);
  el('wait').textContent = screen.waiting ? 'waiting ' + seconds(age) + ' s' : '';
}

function drawScreen() {
  const screen = snapshot.screen;
  const ownPin = snapshot.awaiting === 'emvPin';
  const key = screen.kind + '|' + screen.title + '|' + snapshot.awaiting;
  if (key !== entryFor) {
    entryFor = key;
    entry = '';
  }

  el('amount').textContent = snapshot.amount || '-';
  const lines = el('total-lines');
  lines.replaceChildren(...snapshot.totalLines.filter((l) => l.trim() !== '').map((l) => {
    const line = document.createElement('div');
    line.textContent = l;
    return line;
  }));

  const title = el('screen-title');
  title.textContent = screen.title;
  title.className = 'screen-title';
  if (screen.kind === 'message' && /^APPROV/.test(screen.title)) title.classList.add('result-ok');
  if (screen.kind === 'message' && /^DECLIN/.test(screen.title)) title.classList.add('result-bad');

  const texts = [...screen.texts];
  if (screen.kind === 'card') texts.push('Swipe, insert, tap or key a card');
  if (ownPin) texts.push('The chip card asks for its PIN');
  el('screen-texts').replaceChildren(...texts.map((t) => {
    const line = document.createElement('div');
    line.textContent = t;
    return line;
  }));

  const entryBox = el('screen-entry');
  if (screen.kind === 'pin' || screen.kind === 'zip') {
    const shown = screen.kind === 'pin' ? '*'.repeat(entry.length) : entry;
    entryBox.textContent = shown === '' ? '\u00a0' : shown;
  } else {
    entryBox.textContent = '';
  }

  el('screen-buttons').replaceChildren(...screen.buttons.map((b) => {
    const button = document.createElement('button');
    button.textContent = b.label;
    button.id = 'screen-button-' + b.id;
    button.disabled = !awaiting('button');
    button.addEventListener('click', () => act({ act: 'button', id: b.id }));
    return button;
  }));

  const foot = [snapshot.emv, snapshot.card].filter((t) => t).join(' \u00b7 ');
  el('emv').textContent = foot;
  drawWait();
}

function render() {
  if (!snapshot) return;
  const mode = el('mode');
  if (snapshot.interactive) {
    mode.textContent = 'Interactive: you are the customer';
    mode.className = 'badge interactive';
  } else {
    mode.textContent = 'Live view of scenario "' + snapshot.scenario + '"';
    mode.className = 'badge';
  }
  const serial = snapshot.serialDevice !== '';
  el('link').className = 'link-state' + (snapshot.link || serial ? ' up' : '');
  el('link-text').textContent = serial ? 'Serial link on ' + snapshot.serialDevice
    : snapshot.link ? 'Library connected' : 'No library connected';
  el('model').textContent = snapshot.model || 'PIN pad';
  drawScreen();

  const cardAsked = awaiting('card');
  for (const tile of el('cards').children) tile.disabled = !cardAsked;
  el('custom-present').disabled = !cardAsked;
  const hint = el('card-hint');
  hint.textContent = !snapshot.interactive
    ? 'The scenario presents its own card.'
    : cardAsked ? 'The PIN pad asks for a card: choose one.'
      : 'The PIN pad is not asking for a card.';
  hint.className = 'hint' + (cardAsked ? ' asking' : '');

  const entering = entryAwaited();
  for (const key of document.querySelectorAll('.key[data-digit]')) key.disabled = !entering;
  el('key-clear').disabled = !entering;
  el('key-enter').disabled = !entering;
  el('key-cancel').disabled =
    !interactive() || (snapshot.awaiting === 'nothing' && !snapshot.dialogueOpen);
  el('remove-card').disabled = !interactive() || !snapshot.cardInReader;
  el('drop-link').disabled = !interactive() || !(snapshot.link || serial);
  el('slot').className = 'slot' + (snapshot.cardInReader ? ' inserted' : '');
}

function appendLog(line) {
  const log = el('log');
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const row = document.createElement('div');
  row.textContent = line;
  if (line.startsWith('<-')) row.className = 'received';
  else if (line.startsWith('->')) row.className = 'sent';
  else row.className = 'note';
  if (line.includes('[refused')) row.classList.add('refused');
  log.append(row);
  while (log.childElementCount > MAX_LOG_LINES) log.firstElementChild.remove();
  if (atBottom) log.scrollTop = log.scrollHeight;
}

// ---- wiring -------------------------------------------------------------------------------
function connect() {
  const events = new EventSource('/events');
  // The stream starts with the log kept so far: a reconnect replaces what is shown.
  events.addEventListener('open', () => el('log').replaceChildren());
  events.addEventListener('state', (e) => {
    snapshot = JSON.parse(e.data);
    receivedAt = performance.now();
    render();
  });
  events.addEventListener('log', (e) => appendLog(JSON.parse(e.data).line));
  events.addEventListener('error', () => {
    el('link').className = 'link-state';
    el('link-text').textContent = 'Simulator not reachable';
  });
}

function wire() {
  for (const key of document.querySelectorAll('.key[data-digit]'))
    key.addEventListener('click', () => pressDigit(key.dataset.digit));
  el('key-clear').addEventListener('click', pressClear);
  el('key-enter').addEventListener('click', pressEnter);
  el('key-cancel').addEventListener('click', pressCancel);
  el('remove-card').addEventListener('click', () => act({ act: 'removeCard' }));
  el('drop-link').addEventListener('click', () => act({ act: 'dropLink' }));
  el('custom-form').addEventListener('submit', (e) => {
    e.preventDefault();
    act({ act: 'card', custom: customCard() });
  });
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    if (e.target instanceof HTMLButtonElement && e.key === 'Enter') return;  // the button's own
    if (/^[0-9]$/.test(e.key)) pressDigit(e.key);
    else if (e.key === 'Backspace') pressClear();
    else if (e.key === 'Enter') pressEnter();
    else if (e.key === 'Escape' && !el('key-cancel').disabled) pressCancel();
  });
  setInterval(drawWait, 500);
}

wire();
loadCards();
connect();
