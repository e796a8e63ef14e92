#pragma once

#include <cstddef>

namespace utils {

// Node of an intrusive doubly linked list. A list is a head node of the same type; an empty list,
// and a node that belongs to no list, link to themselves. Not locked.
struct intrusive_list_node {
  intrusive_list_node* next = this;
  intrusive_list_node* prev = this;

  static void init(intrusive_list_node* node) { node->next = node->prev = node; }

  // Links node in front of position; with position = head this appends at the back.
  static void insertBefore(intrusive_list_node* node, intrusive_list_node* position) {
    node->next = position;
    node->prev = position->prev;
    position->prev->next = node;
    position->prev = node;
  }

  static void unlink(intrusive_list_node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    init(node);
  }

  static size_t count(const intrusive_list_node* head) {
    size_t n = 0;
    for (const intrusive_list_node* it = head->next; it != head; it = it->next) ++n;
    return n;
  }

  bool isLinked() const { return next != this; }
};

}  // namespace utils
