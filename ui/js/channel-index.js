// The channel list's index, built once per playlist: the groups in playlist order with their
// members, and a search key per channel (lower case, accents and ligatures folded), so that a
// group change or a keystroke only walks arrays of positions.
(function (IXO) {
  "use strict";

  var ALL = "";
  var LIGATURES = { "œ": "oe", "æ": "ae", "ß": "ss" };
  var KEY_SLICE = 2000;

  // "Télé Œuvres" -> "tele oeuvres"
  function fold(text) {
    return String(text).toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "")
      .replace(/[œæß]/g, function (c) { return LIGATURES[c]; });
  }

  function ChannelIndex(channels) {
    this.channels = channels;
    this.all = new Array(channels.length);
    this.members = new Map();
    for (var i = 0; i < channels.length; i++) {
      this.all[i] = i;
      var list = this.members.get(channels[i].group);
      if (!list) this.members.set(channels[i].group, list = []);
      list.push(i);
    }
    this.keys = new Array(channels.length);
    this.keyed = 0;
  }

  // [{ name, count }]: "" (every channel) first, then the groups as they first appear.
  ChannelIndex.prototype.groups = function () {
    var out = [{ name: ALL, count: this.channels.length }];
    this.members.forEach(function (list, name) { out.push({ name: name, count: list.length }); });
    return out;
  };

  ChannelIndex.prototype.inGroup = function (group) {
    return group === ALL ? this.all : this.members.get(group) || [];
  };

  // Folds the next names; true while some are left. Done ahead of the first search in small
  // slices, and at once when a search comes first.
  ChannelIndex.prototype.prepare = function (limit) {
    var end = Math.min(this.channels.length, this.keyed + (limit || Infinity));
    for (var i = this.keyed; i < end; i++) this.keys[i] = fold(this.channels[i].name);
    this.keyed = end;
    return end < this.channels.length;
  };

  // Positions of the channels of a group whose names hold every word of the query. A query that
  // only adds letters to the previous one in the same group looks among its answers alone.
  ChannelIndex.prototype.find = function (group, query) {
    var folded = fold(query).trim();
    var words = folded.split(/\s+/).filter(Boolean);
    var last = this.last;
    var list = last && last.group === group && last.folded && folded.indexOf(last.folded) === 0 ?
      last.found : this.inGroup(group);
    var found = list;
    if (words.length) {
      this.prepare();
      found = [];
      for (var i = 0; i < list.length; i++) {
        var key = this.keys[list[i]];
        var w = 0;
        while (w < words.length && key.indexOf(words[w]) >= 0) w++;
        if (w === words.length) found.push(list[i]);
      }
    }
    this.last = { group: group, folded: folded, found: found };
    return found;
  };

  // The channel `step` places after (before, when negative) position `from` in a group's order,
  // wrapping around; from outside the group, the first (or last) of it. Null for an empty group.
  ChannelIndex.prototype.neighbour = function (group, from, step) {
    var list = this.inGroup(group);
    if (!list.length) return null;
    var at = from === null || from === undefined ? -1 : list.indexOf(from);
    var next = at < 0 ? (step > 0 ? 0 : list.length - 1) : ((at + step) % list.length + list.length) % list.length;
    return this.channels[list[next]];
  };

  IXO.ChannelIndex = ChannelIndex;
  IXO.ChannelIndex.ALL = ALL;
  IXO.ChannelIndex.KEY_SLICE = KEY_SLICE;
  IXO.ChannelIndex.fold = fold;
})(window.IXO = window.IXO || {});
